#include "upload/sftp_watchdog.h"

#include <sys/socket.h>

namespace folvane {

SftpWatchdog::SftpWatchdog(int stall_s) : _stall(std::chrono::seconds(stall_s)) {
    _last_progress = std::chrono::steady_clock::now();
}

SftpWatchdog::~SftpWatchdog() { stop(); }

void SftpWatchdog::watch(int fd) {
    std::lock_guard lock(_mutex);
    if (_thread.joinable() || _stopping || fd < 0)
        return;
    _fd = fd;
    _last_progress = std::chrono::steady_clock::now();
    _thread = std::thread([this] { run(); });
}

void SftpWatchdog::progress() {
    std::lock_guard lock(_mutex);
    _last_progress = std::chrono::steady_clock::now();
}

void SftpWatchdog::stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

bool SftpWatchdog::fired() const {
    std::lock_guard lock(_mutex);
    return _fired;
}

QString SftpWatchdog::text() const {
    return QStringLiteral("Timed out: the server did not answer for %1 seconds")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(_stall).count());
}

void SftpWatchdog::run() {
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        const auto deadline = _last_progress + _stall;
        if (std::chrono::steady_clock::now() >= deadline) {
            _fired = true;
            ::shutdown(_fd, SHUT_RDWR);
            return;
        }
        _wake.wait_until(lock, deadline);
    }
}

}  // namespace folvane
