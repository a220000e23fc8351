#include "instance/instance_protocol.h"

#include <QDir>
#include <QStandardPaths>

namespace folvane {

QString instance_socket_path() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("folvane.socket"));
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
