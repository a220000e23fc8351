#pragma once
// Guards one SFTP connection against a server that stops answering: when no step has made
// progress for the stall time-out, the socket is shut down, which makes the blocked libssh call
// return with an error.  The socket itself stays open and owned by libssh.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace folvane {

class SftpWatchdog {
public:
    explicit SftpWatchdog(int stall_s);
    ~SftpWatchdog();
    SftpWatchdog(const SftpWatchdog&) = delete;
    SftpWatchdog& operator=(const SftpWatchdog&) = delete;

    // Starts watching the connected socket `fd`.
    void watch(int fd);
    // A step finished: the stall time-out starts again.
    void progress();
    // Stops watching (before the socket is closed).
    void stop();
    bool fired() const;
    QString text() const;

private:
    void run();

    const std::chrono::milliseconds stall_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point last_progress_;
    int fd_ = -1;
    bool stopping_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace folvane
