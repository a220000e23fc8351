#pragma once
// Faults made real for tests that need the system to misbehave: a private mount namespace (for
// a full tmpfs or a read-only bind mount) and a D-Bus session bus that never answers.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace folvane::test {

// Gives this process a mount namespace of its own, with / private so that nothing mounted in
// it reaches the system.  Call it before any thread exists, so that the namespace is the whole
// process's.  Empty on success, otherwise why it could not be done.
inline QString enter_private_mount_namespace() {
    if (unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS): %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("making / private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// A socket path for the silent bus in the test's temporary folder, unique to this process.
inline QByteArray silent_bus_path() {
    const QByteArray tmp = qgetenv("FOLVANE_TEST_TMP");
    return (tmp.isEmpty() ? QByteArray("/tmp") : tmp) + "/silent-bus-" + QByteArray::number(getpid());
}

// Listens on a Unix socket at `path` and never accepts: connecting works, the D-Bus handshake
// never ends, as with a hung keyring.  The listening socket, or -1 when it could not be made.
inline int start_silent_bus(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0)
        return -1;
    if (size_t(path.size()) >= sizeof(addr.sun_path)) {
        ::close(fd);
        return -1;
    }
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace folvane::test
