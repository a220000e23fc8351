#pragma once
// A scripted D-Bus service for the capture tests: a dbus-daemon of the test's own
// (servers/private-bus.conf), one of the Python fakes of tests/servers/ started on it, and a
// named connection of this process to that bus.  The fakes take a control interface at
// /org/folvane/test (scripts, recorded calls).

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QVariantList>

#include <chrono>

namespace folvane::testing {

class FakeBusService {
public:
    FakeBusService() = default;
    ~FakeBusService() { stop(); }
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    // Starts the bus and `script` (a file name in tests/servers/) on it, connects to the bus as
    // `connection`, and waits (up to 20 s) until the fake owns `service`.  Returns "" when it
    // does, otherwise what went wrong.
    QString start(const QString& connection, const QString& script, const QString& service) {
        using namespace std::chrono_literals;
        connection_ = connection;
        const QString servers = QStringLiteral(FOLVANE_TEST_SOURCE_DIR "/servers/");
        bus_daemon_.start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--config-file=") + servers + QStringLiteral("private-bus.conf"),
                           QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus_daemon_.waitForStarted())
            return QStringLiteral("cannot start dbus-daemon");
        const QDeadlineTimer deadline(10s);
        while (!bus_daemon_.canReadLine() && !deadline.hasExpired())
            bus_daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(bus_daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            return QStringLiteral("dbus-daemon printed no address");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        fake_.setProcessEnvironment(env);
        fake_.setProcessChannelMode(QProcess::ForwardedChannels);
        // Debian's interpreter: python3-dbus and python3-gi are installed for it, not for others on PATH.
        fake_.start(QStringLiteral("/usr/bin/python3"), {servers + script});
        if (!fake_.waitForStarted())
            return QStringLiteral("cannot start ") + script;

        QDBusConnection bus = QDBusConnection::connectToBus(address_, connection_);
        if (!bus.isConnected())
            return bus.lastError().message();
        const QDeadlineTimer started(20s);
        while (!bus.interface()->isServiceRegistered(service)) {
            if (fake_.state() != QProcess::Running)
                return script + QStringLiteral(" ended");
            if (started.hasExpired())
                return script + QStringLiteral(" did not take its name ") + service;
            QTest::qWait(50);
        }
        owner_ = bus.interface()->serviceOwner(service);
        return {};
    }

    // Disconnects from the bus and ends the fake, then the bus.
    void stop() {
        if (!connection_.isEmpty())
            QDBusConnection::disconnectFromBus(connection_);
        for (QProcess* process : {&fake_, &bus_daemon_}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    // This process's connection to the test's bus, and the bus's address.
    QDBusConnection bus() const { return QDBusConnection(connection_); }
    const QString& address() const { return address_; }
    // The fake's unique name (it keeps it after it gives up the service's name).
    const QString& owner() const { return owner_; }

    // Calls `method` of the fake's control `interface` at /org/folvane/test, waiting up to 5 s.
    QDBusMessage control(const QString& interface, const QString& method, const QVariantList& arguments = {}) const {
        QDBusMessage call =
            QDBusMessage::createMethodCall(owner_, QStringLiteral("/org/folvane/test"), interface, method);
        call.setArguments(arguments);
        return bus().call(call, QDBus::Block, 5000);
    }

private:
    QString connection_;
    QProcess bus_daemon_;
    QProcess fake_;
    QString address_;
    QString owner_;
};

}  // namespace folvane::testing
