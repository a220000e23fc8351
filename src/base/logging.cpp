#include "base/logging.h"

#include "base/private_files.h"
#include "base/throw_trace.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcApp, "folvane", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEditor, "folvane.editor", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCanvas, "folvane.canvas", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCapture, "folvane.capture", QtWarningMsg)

namespace folvane {
namespace {

struct Sink {
    QMutex mutex;
    std::unique_ptr<QFile> file;
    QtMessageHandler previous = nullptr;
};

Sink& sink() {
    static Sink* s = new Sink;  // never destroyed: threads may log during shutdown
    return *s;
}

const char* level_name(QtMsgType level) {
    switch (level) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "CRITICAL";
    case QtFatalMsg:
        return "CRITICAL";
    }
    return "WARNING";
}

bool is_program_category(const char* category) {
    return category && (qstrcmp(category, "folvane") == 0 || qstrncmp(category, "folvane.", 8) == 0);
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (is_program_category(context.category)) {
        write_log_entry(type, context.category, msg);
        return;
    }
    QtMessageHandler previous = sink().previous;
    if (previous)
        previous(type, context, msg);
}

QString demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && d ? d.get() : name);
}

// The chain of calls in which the failure arose: the stack recorded where it was thrown when
// that is known, otherwise the stack of the code reporting it.
QString call_chain(const std::exception_ptr& e) {
    std::vector<void*> frames = throw_site_frames(e);
    QString out;
    if (!frames.empty()) {
        out = QStringLiteral("Call chain where it was raised (most recent call first):");
    } else {
        frames = current_frames();
        out = QStringLiteral("Call chain where it was caught (most recent call first):");
    }
    for (const std::string& line : describe_frames(frames))
        out += QLatin1Char('\n') + QString::fromStdString(line);
    return out;
}

}  // namespace

bool install_log_sink(const QString& path) {
    Sink& s = sink();
    {
        QMutexLocker lock(&s.mutex);
        s.file.reset();
        // Readable by the user alone, whatever the umask and whatever an older file allowed.
        const int fd = open_private_for_append(path);
        if (fd < 0)
            return false;
        auto f = std::make_unique<QFile>(path);
        if (!f->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        s.file = std::move(f);
    }
    QtMessageHandler prev = qInstallMessageHandler(message_handler);
    if (prev != message_handler)
        s.previous = prev;
    return true;
}

void remove_log_sink() {
    Sink& s = sink();
    QMutexLocker lock(&s.mutex);
    s.file.reset();
}

void write_log_entry(QtMsgType level, const char* logger, const QString& message, const QString& details) {
    if (level == QtDebugMsg || level == QtInfoMsg)
        return;
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') +
                   QLatin1String(level_name(level)) + QLatin1Char(' ') + QString::fromUtf8(logger) +
                   QStringLiteral(": ") + message + QLatin1Char('\n');
    if (!details.isEmpty())
        line += details + (details.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n"));
    const QByteArray bytes = line.toUtf8();
    Sink& s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.file) {
        s.file->write(bytes);
        s.file->flush();
    } else {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    }
}

QString exception_details(const std::exception_ptr& e) {
    QString kind = QStringLiteral("unknown");
    QString what;
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        kind = demangle(typeid(ex).name());
        what = QString::fromUtf8(ex.what());
    } catch (...) {
        if (std::type_info* t = abi::__cxa_current_exception_type())
            kind = demangle(t->name());
    }
    return QStringLiteral("%1: %2\n%3").arg(kind, what, call_chain(e));
}

QString current_exception_details() { return exception_details(std::current_exception()); }

void log_current_exception(const QLoggingCategory& category, QtMsgType level, const QString& message) {
    write_log_entry(level, category.categoryName(), message, current_exception_details());
}

void report_lost_log_entry() noexcept {
    static const char kLine[] = "folvane: a log entry was lost (writing it failed)\n";
    // A plain write(2): no allocation, no locale, nothing that could fail in turn.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
}

void log_current_exception_quietly(const QLoggingCategory& category, QtMsgType level, const char* message) noexcept {
    try {
        log_current_exception(category, level, QString::fromUtf8(message));
    } catch (...) {
        report_lost_log_entry();
    }
}

}  // namespace folvane
