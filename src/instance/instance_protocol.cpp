#include "instance/instance_protocol.h"

#include "base/usable_text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <optional>

namespace folvane {

namespace {
constexpr qsizetype kMaxDisplayInName = 48;  // keeps the socket path well below sun_path's 108 bytes
}  // namespace

QString instance_socket_name(const QString& display, const QString& wayland_display) {
    QString key = wayland_display;
    if (key.isEmpty()) {
        key = display;
        static const QRegularExpression kScreenSuffix(QStringLiteral("^(.*:[0-9]+)\\.[0-9]+$"));
        const QRegularExpressionMatch m = kScreenSuffix.match(key);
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

namespace {
constexpr char kCaptureFile[] = "capture_file ";
constexpr char kEdit[] = "edit ";
constexpr char kPathUnencoded[] = "/";  // besides the unreserved letters, digits and "-._~"

// The UTF-8 line as text, or a null string when it is not valid UTF-8 or holds control characters.
QString one_line_text(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (bytes.isEmpty() || text.toUtf8() != bytes || has_control_character(text))
        return {};
    return text;
}

bool clean_absolute(const QString& path) { return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path; }

// "X,Y,W,H" with W and H positive, or "-" (a null rectangle); nothing for anything else.
std::optional<QRect> parse_region(const QByteArray& text) {
    if (text == "-")
        return QRect();
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}
// One word of an edit request; empty for a path that cannot be sent.
QByteArray encode_path(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    if (!clean_absolute(path) || bytes.contains('\0'))
        return {};
    return bytes.toPercentEncoding(kPathUnencoded);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The path of one word of an edit request, or a null string when the word is not one that
// encode_path() could have written.
QString decode_path(const QByteArray& word) {
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char c = word[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            continue;
        if (c != '%' || i + 2 >= word.size() || !is_hex(word[i + 1]) || !is_hex(word[i + 2]))
            return {};
        i += 2;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(word);
    const QString path = QString::fromUtf8(bytes);
    if (bytes.isEmpty() || bytes.contains('\0') || path.toUtf8() != bytes || !clean_absolute(path))
        return {};
    return path;
}
}  // namespace

InstanceRequest parse_instance_message(const QByteArray& line) {
    if (const std::optional<CaptureAction> action = capture_action_from_word(line))
        return {InstanceRequest::Action, *action, {}, {}};
    if (line.startsWith("delay ")) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int seconds = parts.size() == 3 ? parts[1].toInt(&ok) : 0;
        // Digits only: no sign, no spaces, no leading zero.
        ok = ok && !parts[1].startsWith('0') && !parts[1].startsWith('+') && seconds >= 1 &&
             seconds <= kMaxCaptureDelayS;
        const std::optional<CaptureAction> action = ok ? capture_action_from_word(parts[2]) : std::nullopt;
        if (action && capture_action_can_wait(*action))
            return {InstanceRequest::Action, *action, {}, {}, seconds};
        return {};
    }
    if (line.startsWith("copy ")) {
        const QString text = one_line_text(line.mid(5));
        if (text.isNull())
            return {};
        return {InstanceRequest::Copy, CaptureAction::Region, text, {}};
    }
    if (line.startsWith(kCaptureFile)) {
        const QByteArray body = line.mid(qsizetype(sizeof kCaptureFile) - 1);
        const qsizetype space = body.indexOf(' ');
        const std::optional<QRect> region = space > 0 ? parse_region(body.left(space)) : std::nullopt;
        const QString path = one_line_text(body.mid(space + 1));
        if (!region || path.isNull() || !clean_absolute(path))
            return {};
        return {InstanceRequest::CaptureFile, CaptureAction::Region, path, *region};
    }
    if (line.startsWith(kEdit)) {
        InstanceRequest request;
        request.kind = InstanceRequest::Edit;
        for (const QByteArray& word : line.mid(qsizetype(sizeof kEdit) - 1).split(' ')) {
            const QString path = decode_path(word);
            if (path.isNull())
                return {};
            request.files.append(path);
        }
        return request;
    }
    return {};
}

QByteArray action_message(CaptureAction action, int delay_s) {
    const QByteArray word = capture_action_word(action);
    if (delay_s > 0)
        return "delay " + QByteArray::number(delay_s) + ' ' + word;
    return word;
}

QByteArray copy_message(const QString& text) {
    if (one_line_text(text.toUtf8()).isNull())
        return {};
    return "copy " + text.toUtf8();
}

QList<QByteArray> edit_messages(const QStringList& paths) {
    QList<QByteArray> lines;
    QByteArray line;
    for (const QString& path : paths) {
        const QByteArray word = encode_path(path);
        // The longest line the instance reads, without its line end.
        constexpr qsizetype kLongest = kMaxInstanceMessage - 1;
        if (word.isEmpty() || qsizetype(sizeof kEdit) - 1 + word.size() > kLongest)
            return {};
        if (!line.isEmpty() && line.size() + 1 + word.size() > kLongest) {
            lines.append(line);
            line.clear();
        }
        line += line.isEmpty() ? kEdit + word : ' ' + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

bool sendable_message(const QByteArray& message) { return !one_line_text(message).isNull(); }

QByteArray capture_file_message(const QString& path, const QRect& region) {
    if (one_line_text(path.toUtf8()).isNull() || !clean_absolute(path))
        return {};
    const QByteArray where = region.isNull()
                                 ? QByteArray("-")
                                 : QByteArray::number(region.x()) + ',' + QByteArray::number(region.y()) + ',' +
                                       QByteArray::number(region.width()) + ',' + QByteArray::number(region.height());
    return kCaptureFile + where + ' ' + path.toUtf8();
}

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
