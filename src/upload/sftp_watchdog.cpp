#include "upload/sftp_watchdog.h"

#include <sys/socket.h>

namespace folvane {

SftpWatchdog::SftpWatchdog(int stall_s) : stall_(std::chrono::seconds(stall_s)) {
    last_progress_ = std::chrono::steady_clock::now();
}

SftpWatchdog::~SftpWatchdog() { stop(); }

void SftpWatchdog::watch(int fd) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || stopping_ || fd < 0)
        return;
    fd_ = fd;
    last_progress_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] { run(); });
}

void SftpWatchdog::progress() {
    std::lock_guard lock(mutex_);
    last_progress_ = std::chrono::steady_clock::now();
}

void SftpWatchdog::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool SftpWatchdog::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

QString SftpWatchdog::text() const {
    return QStringLiteral("Timed out: the server did not answer for %1 seconds")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(stall_).count());
}

void SftpWatchdog::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto deadline = last_progress_ + stall_;
        if (std::chrono::steady_clock::now() >= deadline) {
            fired_ = true;
            ::shutdown(fd_, SHUT_RDWR);
            return;
        }
        wake_.wait_until(lock, deadline);
    }
}

}  // namespace folvane
