#include "base/failure_hooks.h"

#include "base/logging.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace folvane {

void exception_hook(const std::exception_ptr& failure) noexcept {
    QString report;
    try {
        report = exception_details(failure);
        write_log_entry(QtCriticalMsg, lcApp().categoryName(), QStringLiteral("Unhandled exception:\n") + report);
    } catch (...) {
        report_lost_log_entry();
    }
    // The default report: the same text on standard error.
    try {
        const QByteArray bytes = (QStringLiteral("Unhandled exception:\n") + report + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
        report_lost_log_entry();
    }
}

void thread_exception_hook(const QString& thread_description, const std::exception_ptr& failure) noexcept {
    try {
        write_log_entry(
            QtCriticalMsg, lcApp().categoryName(),
            QStringLiteral("Unhandled thread exception in %1:\n").arg(thread_description) + exception_details(failure));
    } catch (...) {
        report_lost_log_entry();
    }
}

QString current_thread_name() {
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || !name[0])
        return QStringLiteral("unnamed thread");
    return QString::fromUtf8(name);
}

namespace {
[[noreturn]] void log_and_abort() {
    try {
        if (std::exception_ptr failure = std::current_exception())
            write_log_entry(QtCriticalMsg, lcApp().categoryName(),
                            QStringLiteral("Unhandled exception in %1, terminating:\n").arg(current_thread_name()) +
                                exception_details(failure));
    } catch (...) {
        report_lost_log_entry();
    }
    std::abort();
}
}  // namespace

void install_terminate_logger() { std::set_terminate(log_and_abort); }

}  // namespace folvane
