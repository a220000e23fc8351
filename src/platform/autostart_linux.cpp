#include "platform/autostart.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace folvane {
namespace {

constexpr unsigned kEntryMode = 0644;

// The characters that make an Exec argument need quotes, and, inside quotes, those that need a
// backslash.  Control characters get quotes too: quoting is always allowed, and it keeps them
// inside the argument for readers that split at any white space.
constexpr std::u16string_view kExecReserved = u" \t\n\"'\\><~|&;$*?#()`";
constexpr std::u16string_view kExecEscapedInQuotes = u"\"`$\\";

bool needs_quotes(const QString& argument) {
    for (const QChar c : argument) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || kExecReserved.find(c.unicode()) != std::u16string_view::npos)
            return true;
    }
    return false;
}

QString config_home() {
    // Relative values are to be ignored, as if unset.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configured.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(configured);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

// Reads the keys of the [Desktop Entry] group; other groups (desktop actions) do not count.
bool entry_switches_itself_off(const QByteArray& content) {
    bool in_entry_group = false;
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            in_entry_group = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!in_entry_group || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // "1" and "0" as GLib's key files read them, for the sessions built on GLib.
        if (key == "Hidden" && (value == "true" || value == "1"))
            return true;
        if (key == "X-GNOME-Autostart-enabled" && (value == "false" || value == "0"))
            return true;
    }
    return false;
}

QString system_reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString autostart_path() { return config_home() + QStringLiteral("/autostart/folvane.desktop"); }

bool autostart_enabled() {
    QFile file(autostart_path());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    return !entry_switches_itself_off(file.readAll());
}

QString desktop_exec_argument(const QString& argument) {
    QString quoted;
    if (needs_quotes(argument)) {
        quoted += QLatin1Char('"');
        for (const QChar c : argument) {
            if (kExecEscapedInQuotes.find(c.unicode()) != std::u16string_view::npos)
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    } else {
        quoted = argument;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));

    // The escapes of string values come on top: a reader undoes them before it splits the
    // arguments.
    QString written;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            written += QStringLiteral("\\\\");
            break;
        case '\n':
            written += QStringLiteral("\\n");
            break;
        case '\t':
            written += QStringLiteral("\\t");
            break;
        case '\r':
            written += QStringLiteral("\\r");
            break;
        default:
            written += c;
        }
    }
    return written;
}

QByteArray autostart_entry(const QString& program_path) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Folvane\n"
               "Comment=Starts the Folvane screenshot tool in the system tray\n"
               "Exec=%1\n"
               "Icon=folvane\n"
               "Terminal=false\n"
               "NoDisplay=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(desktop_exec_argument(program_path))
        .toUtf8();
}

bool AutostartChange::prepare(bool on, const QString& program_path, QString* error) {
    on_ = on;
    prepared_ = false;
    if (on) {
        const QString path = autostart_path();
        const QString folder = QFileInfo(path).absolutePath();
        std::error_code failure;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), failure);
        if (failure) {
            if (error)
                *error = QStringLiteral("Could not create the folder %1: %2.")
                             .arg(QDir::toNativeSeparators(folder), system_reason(failure.value()));
            return false;
        }
        if (!pending_.write(path, autostart_entry(program_path), kEntryMode, error))
            return false;
    }
    prepared_ = true;
    return true;
}

bool AutostartChange::commit(QString* error) {
    if (!prepared_) {
        if (error)
            *error = QStringLiteral("The login entry was not prepared.");
        return false;
    }
    prepared_ = false;
    if (on_)
        return pending_.commit(error);
    const QString path = autostart_path();
    // ENOTDIR: a file where a parent folder should be, so there is no entry either.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return true;
    if (error)
        *error = QStringLiteral("Could not remove %1: %2.").arg(QDir::toNativeSeparators(path), system_reason(errno));
    return false;
}

bool set_autostart(bool on, const QString& program_path, QString* error) {
    AutostartChange change;
    return change.prepare(on, program_path, error) && change.commit(error);
}

}  // namespace folvane
