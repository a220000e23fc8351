#include "base/sigterm.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace folvane {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_attached{false};

void sigterm_handler(int) {
    if (!g_attached.load())
        return;  // no application object yet: ignored
    const int saved = errno;
    const char byte = 't';
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);  // a full pipe already holds a request
    errno = saved;
}

bool make_pipe() {
    if (g_pipe[0] >= 0)
        return true;
    if (pipe(g_pipe) != 0)
        return false;
    for (int fd : g_pipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

}  // namespace

bool install_sigterm_handler() {
    if (!make_pipe())
        return false;
    struct sigaction sa {};
    sa.sa_handler = sigterm_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &sa, nullptr) == 0;
}

void attach_sigterm_to(QCoreApplication* app) {
    if (g_pipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[64];
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    QObject::connect(app, &QObject::destroyed, [] { g_attached.store(false); });
    g_attached.store(true);
}

}  // namespace folvane
