// The GlobalShortcuts listener against the real KDE portal on kwin_wayland --virtual (run inside
// harness/wayland-session --kwin): the session binds the program's three shortcuts, and firing
// one through kglobalaccel (as a key press would) reaches the callback with its id.
#include "platform/global_shortcuts_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace folvane;

namespace {

const std::vector<PortalShortcut> kShortcuts{
    {QStringLiteral("region"), QStringLiteral("Capture a region"), QStringLiteral("Ctrl+Alt+5")},
    {QStringLiteral("fullscreen"), QStringLiteral("Capture the screen"), QStringLiteral("Ctrl+Alt+6")},
    {QStringLiteral("upload_region"), QStringLiteral("Capture a region and upload it"), QStringLiteral("Ctrl+Alt+7")},
};

QDBusMessage call_kglobalaccel(const QString& path, const QString& interface, const QString& method,
                               const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// The kglobalaccel component that holds shortcut `id`: the portal registers one per session.
QString component_with(const QString& id) {
    const QDBusMessage reply = call_kglobalaccel(
        QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("allComponents"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    const QList<QDBusObjectPath> components =
        qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst().value<QDBusArgument>());
    for (const QDBusObjectPath& component : components) {
        const QDBusMessage names = call_kglobalaccel(component.path(), QStringLiteral("org.kde.kglobalaccel.Component"),
                                                     QStringLiteral("shortcutNames"));
        if (names.type() == QDBusMessage::ReplyMessage && names.arguments().constFirst().toStringList().contains(id))
            return component.path();
    }
    return {};
}

}  // namespace

class TestPortalKde : public QObject {
    Q_OBJECT
private slots:
    void global_shortcuts_are_offered();
    void shortcut_reaches_the_callback_data();
    void shortcut_reaches_the_callback();
    void cleanupTestCase();

private:
    std::unique_ptr<GlobalShortcutsPortalListener> listener_;
    QStringList received_;
};

void TestPortalKde::global_shortcuts_are_offered() {
    const GlobalShortcutsSupport support = global_shortcuts_support();
    QVERIFY2(support.available(), qPrintable(support.why));
}

void TestPortalKde::shortcut_reaches_the_callback_data() {
    QTest::addColumn<QString>("id");
    for (const PortalShortcut& s : kShortcuts)
        QTest::newRow(qPrintable(s.id)) << s.id;
}

void TestPortalKde::shortcut_reaches_the_callback() {
    QFETCH(QString, id);
    if (!listener_) {
        listener_ = std::make_unique<GlobalShortcutsPortalListener>(
            kShortcuts, [this](const QString& activated) { received_ << activated; });
        QSignalSpy ready(listener_.get(), &GlobalShortcutsPortalListener::ready);
        QSignalSpy failed(listener_.get(), &GlobalShortcutsPortalListener::failed);
        listener_->start();
        QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty() || !failed.isEmpty(), 30000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QStringList bound;
        for (const PortalShortcutEntry& entry : ready.first().first().value<PortalShortcutList>())
            bound << entry.id;
        bound.sort();
        QCOMPARE(bound, (QStringList{QStringLiteral("fullscreen"), QStringLiteral("region"),
                                     QStringLiteral("upload_region")}));
    }
    const QString component = component_with(id);
    QVERIFY2(!component.isEmpty(), "kglobalaccel has no component with the shortcut");
    received_.clear();
    const QDBusMessage reply = call_kglobalaccel(component, QStringLiteral("org.kde.kglobalaccel.Component"),
                                                 QStringLiteral("invokeShortcut"), {id});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    QTRY_COMPARE_WITH_TIMEOUT(received_, QStringList{id}, 10000);
}

void TestPortalKde::cleanupTestCase() {
    if (listener_)
        listener_->stop();
}

QTEST_MAIN(TestPortalKde)
#include "test_portal_kde.moc"
