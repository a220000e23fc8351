#include "instance/instance_client.h"

#include "instance/instance_protocol.h"
#include "platform/display_check.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace folvane {

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kPollMs = 50;

// Starts this executable with only `qt_options` as a tray program of its own: a new session (so
// a closing terminal does not end it), standard input from /dev/null, standard output and error
// closed so that its start-up sends them to the log file.  Returns its pid, or -1.
pid_t start_tray_program(const QStringList& qt_options, QString* error) {
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
#ifdef POSIX_SPAWN_SETSID
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
#endif
    QList<QByteArray> options;
    for (const QString& option : qt_options)
        options.append(option.toLocal8Bit());
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (QByteArray& option : options)
        argv.push_back(option.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = QStringLiteral("Cannot start the tray program %1: %2")
                     .arg(QString::fromLocal8Bit(program), QString::fromLocal8Bit(strerror(rc)));
        return -1;
    }
    return pid;
}

}  // namespace

namespace {

QString unsendable_text() {
    return QStringLiteral(
        "The request cannot be sent to the running Folvane: it is empty or holds a line break "
        "or another control character");
}

// One line without its end, waiting up to `timeout_ms`; empty when none came.
QByteArray read_line(QLocalSocket& socket, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < timeout_ms)
        socket.waitForReadyRead(int(qMax<qint64>(1, timeout_ms - timer.elapsed())));
    return socket.canReadLine() ? socket.readLine().trimmed() : QByteArray();
}

// Connects, sends the request and waits for the answer; confirms an "ok" and returns Delivered
// with the socket still connected (the confirmation may still be on its way).
Delivery hand_over(QLocalSocket& socket, const QString& socket_path, const QByteArray& message, QString* error,
                   int timeout_ms) {
    if (!sendable_message(message)) {
        *error = unsendable_text();
        return Delivery::Failed;
    }
    socket.connectToServer(socket_path);
    if (!socket.waitForConnected(timeout_ms)) {
        const auto e = socket.error();
        if (e == QLocalSocket::ServerNotFoundError || e == QLocalSocket::ConnectionRefusedError)
            return Delivery::NoInstance;
        *error = QStringLiteral("Cannot reach the running Folvane: %1").arg(socket.errorString());
        return Delivery::Failed;
    }
    socket.write(message + '\n');
    const QByteArray answer = read_line(socket, timeout_ms);
    if (answer == kInstanceOk) {
        socket.write(QByteArray(kInstanceConfirm) + '\n');
        if (socket.waitForBytesWritten(timeout_ms) || socket.bytesToWrite() == 0)
            return Delivery::Delivered;
        *error =
            QStringLiteral("The running Folvane went away before it got the request: %1").arg(socket.errorString());
        return Delivery::Failed;
    }
    // Closing without the confirmation withdraws the request, even if the instance reads it later.
    socket.abort();
    if (answer.isEmpty())
        *error = QStringLiteral("The running Folvane did not answer within %1 seconds; the request was withdrawn")
                     .arg(timeout_ms / 1000.0);
    else if (answer.startsWith(kInstanceBusy))
        *error = QStringLiteral("The running Folvane cannot take the request now: %1")
                     .arg(QString::fromUtf8(answer.mid(qsizetype(sizeof kInstanceBusy) - 1)));
    else
        *error = QStringLiteral("The running Folvane did not understand the request");
    return Delivery::Failed;
}

}  // namespace

Delivery send_instance_message(const QString& socket_path, const QByteArray& message, QString* error, int timeout_ms) {
    QLocalSocket socket;
    const Delivery d = hand_over(socket, socket_path, message, error, timeout_ms);
    if (d == Delivery::Delivered)
        socket.disconnectFromServer();
    return d;
}

Delivery request_instance_outcome(const QString& socket_path, const QByteArray& message, QString* outcome,
                                  QString* error, int timeout_ms, int outcome_timeout_ms) {
    QLocalSocket socket;
    const Delivery d = hand_over(socket, socket_path, message, error, timeout_ms);
    if (d != Delivery::Delivered)
        return d;
    const QByteArray line = read_line(socket, outcome_timeout_ms);
    socket.abort();
    if (line == kInstanceDone) {
        outcome->clear();
        return Delivery::Delivered;
    }
    if (line.startsWith(kInstanceFailed)) {
        *outcome = QString::fromUtf8(line.mid(qsizetype(sizeof kInstanceFailed) - 1));
        return Delivery::Delivered;
    }
    *error = QStringLiteral("The running Folvane did not report how the request ended");
    return Delivery::Failed;
}

QString deliver_to_instance(const QByteArray& message, const QStringList& qt_options) {
    if (!sendable_message(message))
        return unsendable_text();
    const QString path = instance_socket_path();
    QString error;
    Delivery d = send_instance_message(path, message, &error);
    if (d == Delivery::Delivered)
        return {};
    if (d == Delivery::Failed)
        return error;

    // A tray program without a display would only crash at start-up.
    const QString no_display = display_unavailable_reason();
    if (!no_display.isEmpty())
        return QStringLiteral("Folvane is not running and cannot start: %1").arg(no_display);
    const pid_t pid = start_tray_program(qt_options, &error);
    if (pid < 0)
        return error;
    QElapsedTimer timer;
    timer.start();
    bool reaped = false;
    while (timer.elapsed() < kStartTimeoutMs) {
        d = send_instance_message(path, message, &error);
        if (d == Delivery::Delivered)
            return {};
        if (d == Delivery::Failed)
            return error;
        // The tray program ending before it listens: it failed to start, or it found another
        // instance that was starting at the same moment (then that one will listen soon).
        int status = 0;
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return QStringLiteral("The tray program could not start; see the log file");
        }
        QThread::msleep(kPollMs);
    }
    return QStringLiteral("The tray program did not start listening within %1 seconds").arg(kStartTimeoutMs / 1000);
}

}  // namespace folvane
