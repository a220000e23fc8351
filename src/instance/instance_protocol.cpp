#include "instance/instance_protocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace folvane {

namespace {
constexpr qsizetype kMaxDisplayInName = 48;  // keeps the socket path well below sun_path's 108 bytes
}  // namespace

QString instance_socket_name(const QString& display, const QString& wayland_display) {
    QString key = wayland_display;
    if (key.isEmpty()) {
        key = display;
        static const QRegularExpression screen(QStringLiteral("^(.*:[0-9]+)\\.[0-9]+$"));
        const QRegularExpressionMatch m = screen.match(key);
        if (m.hasMatch())
            key = m.captured(1);
    }
    if (key.isEmpty())
        return QStringLiteral("folvane.socket");
    QString safe;
    for (QChar c : key) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        safe += keep ? c : QLatin1Char('_');
    }
    if (safe.size() > kMaxDisplayInName) {
        const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        safe = safe.right(kMaxDisplayInName - 9) + QLatin1Char('-') + QString::fromLatin1(hash);
    }
    return QStringLiteral("folvane-%1.socket").arg(safe);
}

QString instance_socket_path() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(
        instance_socket_name(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY")));
}

InstanceRequest parse_instance_message(const QByteArray& line) {
    for (const char* action : {"region", "fullscreen", "upload_region"}) {
        if (line == action)
            return {InstanceRequest::Action, QString::fromLatin1(action)};
    }
    if (line.startsWith("copy ")) {
        const QByteArray body = line.mid(5);
        QString text = QString::fromUtf8(body);
        if (body.isEmpty() || text.toUtf8() != body)
            return {};
        for (QChar c : text) {
            if (c.category() == QChar::Other_Control)
                return {};
        }
        return {InstanceRequest::Copy, text};
    }
    return {};
}

QByteArray action_message(const QString& action) { return action.toUtf8(); }

QByteArray copy_message(const QString& text) { return "copy " + text.toUtf8(); }

QString printable_message(const QByteArray& line) {
    QString out;
    for (char c : line.left(60)) {
        const auto u = static_cast<unsigned char>(c);
        out +=
            u < 0x20 || u >= 0x7f ? QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0')) : QString(QLatin1Char(c));
    }
    if (line.size() > 60)
        out += QStringLiteral("...");
    return out;
}

}  // namespace folvane
