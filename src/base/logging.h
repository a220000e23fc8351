#pragma once
// The program's log: one file sink ("folvane.log" beside the settings file), threshold WARNING,
// one line per entry: "YYYY-MM-DD HH:MM:SS LEVEL logger: message".  Entries written "with
// details" are followed by the failure's kind, message and call chain.
//
// Every part of the program logs through one of the categories below with the usual
// qCWarning(lcCanvas) << ... or through log_current_exception() inside a catch block.

#include <QLoggingCategory>
#include <QString>
#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcApp)      // "folvane": start-up, failure hooks, controller
Q_DECLARE_LOGGING_CATEGORY(lcEditor)   // "folvane.editor": editor window and its actions
Q_DECLARE_LOGGING_CATEGORY(lcCanvas)   // "folvane.canvas": the annotation canvas
Q_DECLARE_LOGGING_CATEGORY(lcCapture)  // "folvane.capture": desktop grab and region overlays

namespace folvane {

// Routes the three categories to the file at `path` (appending) from now on.  Returns false
// when the file cannot be opened; entries then go to standard error only.
bool install_log_sink(const QString& path);

// Detaches the sink (tests).
void remove_log_sink();

// Writes one entry (the formatted line plus optional detail lines) whole, under the sink's lock.
// Entries below WARNING are dropped.
void write_log_entry(QtMsgType level, const char* logger, const QString& message, const QString& details = {});

// Formats the failure currently being handled (call inside a catch block): its kind
// (demangled type), its message and a call chain.
QString current_exception_details();

// Formats the failure held by `e` the same way.
QString exception_details(const std::exception_ptr& e);

// Logs `message` at `level` on `category`, followed by the details of the failure currently
// being handled.  Call inside a catch block.
void log_current_exception(const QLoggingCategory& category, QtMsgType level, const QString& message);

// For the places that must not throw at all (failure hooks, noexcept handlers): when writing a
// log entry itself fails, says so on standard error with a fixed line.  Never throws.
void report_lost_log_entry() noexcept;

// log_current_exception() for code that must not throw: a failure of the log itself ends in
// report_lost_log_entry().  Call inside a catch block.
void log_current_exception_quietly(const QLoggingCategory& category, QtMsgType level, const char* message) noexcept;

// Runs `f`; any failure escaping it is logged as a warning with details on `category` with the
// message `what`, and swallowed.  For the mouse, paint and filter handlers that must never fail.
template <class F>
void guarded(const QLoggingCategory& category, const char* what, F&& f) noexcept {
    try {
        f();
    } catch (...) {
        log_current_exception_quietly(category, QtWarningMsg, what);
    }
}

}  // namespace folvane
