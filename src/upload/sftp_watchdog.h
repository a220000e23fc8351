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

    const std::chrono::milliseconds _stall;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::chrono::steady_clock::time_point _last_progress;
    int _fd = -1;
    bool _stopping = false;
    bool _fired = false;
    std::thread _thread;
};

}  // namespace folvane
