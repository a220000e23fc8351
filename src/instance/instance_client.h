#pragma once
// The command line's side of the single-instance socket: hand one request to the running tray
// program, starting the tray program first when none runs.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace folvane {

enum class Delivery {
    Delivered,   // the instance answered "ok" and got the confirmation: it carries the request out
    NoInstance,  // nothing listens on the socket
    Failed,      // see the error text; the instance does not carry the request out
};

// Sends one request line, waits up to `timeout_ms` for the answer and confirms an "ok" (see
// instance_protocol.h).  A message that is not sendable_message() is never written: Failed,
// with an error that says why.  Without an answer in time the request is withdrawn: the connection is
// closed unconfirmed, and the instance drops the request whenever it gets to read it.
Delivery send_instance_message(const QString& socket_path, const QByteArray& message, QString* error,
                               int timeout_ms = 5000);

// Sends a request that the instance answers with its outcome once carried out (capture_file):
// Delivered with `*outcome` "" (done) or the instance's reason, when the instance took the
// request and reported back within `outcome_timeout_ms`; Failed (see `error`) when it did not
// take it, did not understand it, or went away without reporting; NoInstance when none runs.
Delivery request_instance_outcome(const QString& socket_path, const QByteArray& message, QString* outcome,
                                  QString* error, int timeout_ms = 5000, int outcome_timeout_ms = 60000);

// Sends the request; when no instance runs, starts the tray program (this same executable with
// `qt_options`, the command's own Qt options, detached, its output going to the log file) and
// sends it once that instance listens.  Returns "" on success, or what went wrong (a message
// that is not sendable_message() goes nowhere and starts nothing).
QString deliver_to_instance(const QByteArray& message, const QStringList& qt_options = {});

}  // namespace folvane
