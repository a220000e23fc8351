#include "cli/command_line.h"

#include "base/version.h"
#include "instance/instance_protocol.h"
#include "settings/settings.h"

#include <QCommandLineParser>

#include <climits>

namespace folvane {

namespace {

CliCommand invalid(const QString& error) {
    CliCommand c;
    c.kind = CliCommand::Invalid;
    c.error = error;
    return c;
}

struct CommandName {
    const char* name;
    CliCommand::Kind kind;
};

constexpr CommandName kCommands[] = {
    {"region", CliCommand::Region},
    {"fullscreen", CliCommand::Fullscreen},
    {"upload-region", CliCommand::UploadRegion},
    {"window", CliCommand::Window},
    {"last-region", CliCommand::LastRegion},
    {"scroll", CliCommand::Scroll},
    {"capture", CliCommand::Capture},
    {"upload", CliCommand::Upload},
    {"import-uploader", CliCommand::ImportUploader},
    {"edit", CliCommand::Edit},
};

// Qt's command-line options (QGuiApplication, QApplication and the xcb platform), which Qt
// removes from argv itself.  Qt also accepts each of them with two dashes.
constexpr const char* kQtOptionsWithValue[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "session",
    "display",
    "geometry",
    "title",
    "icon",
    "name",
    "visual",
    "style",
    "stylesheet",
};
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
// Options glued to their value, and the process serial number macOS passes to apps that
// Finder starts ("-psn_0_12345").
constexpr const char* kQtPrefixes[] = {"psn_", "qmljsdebugger=", "style=", "stylesheet="};

// The arguments without Qt's options, which go to `c` (display, platform, qt_options); or an
// error when one of Qt's options lacks its value.
QStringList without_qt_options(const QStringList& arguments, CliCommand* c, QString* error) {
    QStringList ours;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (i > 0 && arg == QLatin1String("--")) {
            ours += arguments.mid(i);  // file names from here on
            break;
        }
        if (i == 0 || !arg.startsWith(QLatin1Char('-'))) {
            ours += arg;
            continue;
        }
        const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        bool taken = false;
        for (const char* option : kQtOptionsWithValue) {
            if (name != QLatin1String(option))
                continue;
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return {};
            }
            ++i;
            if (name == QLatin1String("display"))
                c->display = arguments[i];
            else if (name == QLatin1String("platform"))
                c->platform = arguments[i];
            c->qt_options << arg << arguments[i];
            taken = true;
        }
        if (taken)
            continue;
        for (const char* flag : kQtFlags)
            taken = taken || name == QLatin1String(flag);
        for (const char* prefix : kQtPrefixes)
            taken = taken || name.startsWith(QLatin1String(prefix));
        // The process serial number and a debugger's port belong to this process alone.
        if (taken && !name.startsWith(QLatin1String("psn_")) && !name.startsWith(QLatin1String("qmljsdebugger=")))
            c->qt_options << arg;
        if (!taken)
            ours += arg;
    }
    return ours;
}

CliCommand parse_own_arguments(const QStringList& arguments);

}  // namespace

std::optional<QRect> parse_region(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || parts[i].trimmed().isEmpty() || parts[i].trimmed().startsWith(QLatin1Char('+')))
            return std::nullopt;
    }
    if (v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    // Right and bottom edges must stay representable.
    if (qint64(v[0]) + v[2] > INT_MAX || qint64(v[1]) + v[3] > INT_MAX)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

CliCommand parse_command_line(const QStringList& arguments) {
    CliCommand qt;
    QString error;
    const QStringList ours = without_qt_options(arguments, &qt, &error);
    if (!error.isEmpty())
        return invalid(error);
    CliCommand c = parse_own_arguments(ours);
    c.display = qt.display;
    c.platform = qt.platform;
    c.qt_options = qt.qt_options;
    return c;
}

namespace {

CliCommand parse_own_arguments(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version(QStringLiteral("version"), {});
    const QCommandLineOption region(QStringLiteral("region"), {}, QStringLiteral("X,Y,W,H"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {}, QStringLiteral("FILE"));
    const QCommandLineOption server(QStringLiteral("server"), {}, QStringLiteral("NAME_OR_ID"));
    const QCommandLineOption copy(QStringLiteral("copy"), {});
    const QCommandLineOption delay(QStringLiteral("delay"), {}, QStringLiteral("SECONDS"));
    parser.addOptions({help, version, region, output, server, copy, delay});
    if (!parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("folvane")} : arguments))
        return invalid(parser.errorText());

    if (parser.isSet(help)) {
        CliCommand c;
        c.kind = CliCommand::Help;
        return c;
    }
    if (parser.isSet(version)) {
        CliCommand c;
        c.kind = CliCommand::Version;
        return c;
    }

    QStringList positional = parser.positionalArguments();
    CliCommand c;
    if (!positional.isEmpty()) {
        const QString name = positional.takeFirst();
        bool known = false;
        for (const CommandName& command : kCommands) {
            if (name == QLatin1String(command.name)) {
                c.kind = command.kind;
                known = true;
            }
        }
        if (!known)
            return invalid(QStringLiteral("Unknown command: %1").arg(name));
    }
    // Each option belongs to one command; anywhere else it is a mistake, not something to ignore.
    const auto only_with = [&](const QCommandLineOption& option, CliCommand::Kind kind, const char* shown,
                               const char* owner) -> std::optional<CliCommand> {
        if (parser.isSet(option) && c.kind != kind)
            return invalid(
                QStringLiteral("%1 only goes with the %2 command").arg(QLatin1String(shown), QLatin1String(owner)));
        if (parser.values(option).size() > 1)
            return invalid(QStringLiteral("%1 is given more than once").arg(QLatin1String(shown)));
        return std::nullopt;
    };
    for (const auto& check : {only_with(region, CliCommand::Capture, "--region", "capture"),
                              only_with(output, CliCommand::Capture, "-o", "capture"),
                              only_with(server, CliCommand::Upload, "--server", "upload"),
                              only_with(copy, CliCommand::Upload, "--copy", "upload")}) {
        if (check)
            return *check;
    }
    if (parser.isSet(delay)) {
        if (c.kind != CliCommand::Region && c.kind != CliCommand::Fullscreen && c.kind != CliCommand::Window)
            return invalid(QStringLiteral("--delay only goes with the region, fullscreen and window commands"));
        if (parser.values(delay).size() > 1)
            return invalid(QStringLiteral("--delay is given more than once"));
        const QString text = parser.value(delay).trimmed();
        bool ok = false;
        c.delay_s = text.toInt(&ok);
        if (!ok || text.startsWith(QLatin1Char('+')) || c.delay_s < 0 || c.delay_s > kMaxCaptureDelayS)
            return invalid(QStringLiteral("--delay needs whole seconds from 0 to %1 (got \"%2\")")
                               .arg(kMaxCaptureDelayS)
                               .arg(parser.value(delay)));
    }

    switch (c.kind) {
    case CliCommand::Capture:
        if (!positional.isEmpty())
            return invalid(QStringLiteral("Unexpected argument: %1").arg(positional.first()));
        if (!parser.isSet(output) || parser.value(output).isEmpty())
            return invalid(QStringLiteral("capture needs an output file: -o FILE"));
        c.output = parser.value(output);
        if (parser.isSet(region)) {
            c.region = parse_region(parser.value(region));
            if (!c.region)
                return invalid(QStringLiteral("--region needs X,Y,W,H: whole numbers, X and Y from 0, W and H from 1 "
                                              "(got \"%1\")")
                                   .arg(parser.value(region)));
        }
        return c;
    case CliCommand::Upload:
        if (positional.isEmpty())
            return invalid(QStringLiteral("upload needs at least one file"));
        for (const QString& f : positional) {
            if (f.isEmpty())
                return invalid(QStringLiteral("upload: empty file name"));
        }
        if (parser.isSet(server) && parser.value(server).isEmpty())
            return invalid(QStringLiteral("--server needs a server name or id"));
        c.files = positional;
        c.server = parser.value(server);
        c.copy = parser.isSet(copy);
        return c;
    case CliCommand::Edit:
        if (positional.isEmpty())
            return invalid(QStringLiteral("edit needs at least one file"));
        if (positional.contains(QString()))
            return invalid(QStringLiteral("edit: empty file name"));
        c.files = positional;
        return c;
    case CliCommand::ImportUploader:
        if (positional.size() != 1 || positional.first().isEmpty())
            return invalid(QStringLiteral("import-uploader needs one .sxcu file"));
        c.files = positional;
        return c;
    default:
        if (!positional.isEmpty())
            return invalid(QStringLiteral("Unexpected argument: %1").arg(positional.first()));
        return c;
    }
}

}  // namespace

QString cli_version_text() { return QStringLiteral("Folvane ") + QString::fromLatin1(kVersion); }

QString cli_help_text() {
    return QStringLiteral(
        "Usage: folvane [COMMAND] [OPTIONS]\n"
        "\n"
        "Without a command, starts the tray program (once per user and display).\n"
        "\n"
        "Commands:\n"
        "  region                     capture a region, as the region hotkey does\n"
        "  fullscreen                 capture the full screen, as the full-screen hotkey does\n"
        "  upload-region              capture a region and upload it, as the upload hotkey does\n"
        "  window                     capture the active window with its frame (X11)\n"
        "  last-region                capture the rectangle of the last region capture again,\n"
        "                             without the overlay (the overlay when there is none yet)\n"
        "  scroll                     a scrolling capture: choose a region, Folvane scrolls the\n"
        "                             window under it and joins the pictures into one (X11)\n"
        "                             (these six start the tray program when it is not running)\n"
        "  region | fullscreen | window --delay SECONDS\n"
        "                             the same after a countdown of SECONDS (0 to 600), so that\n"
        "                             menus and tooltips can be opened first\n"
        "  capture [--region X,Y,W,H] -o FILE\n"
        "                             grab the desktop without any window and write it to FILE:\n"
        "                             JPEG when FILE ends in .jpg or .jpeg, PNG otherwise;\n"
        "                             --region cuts out a rectangle in image pixels\n"
        "  upload FILE... [--server NAME_OR_ID] [--copy]\n"
        "                             upload PNG or JPEG files to the active (or the named)\n"
        "                             server and print one URL per line; --copy also puts the\n"
        "                             last URL on the clipboard\n"
        "  import-uploader FILE.sxcu  add a ShareX custom uploader as a new HTTP server and\n"
        "                             print its name\n"
        "  edit FILE...               open PNG or JPEG files in editors of the tray program,\n"
        "                             one each (the tray program is started when not running)\n"
        "\n"
        "Options:\n"
        "  -h, --help                 show this help\n"
        "  --version                  show the version\n"
        "  -platform NAME, -display HOST:N, -style NAME, ...\n"
        "                             Qt's own options, taken with every command\n"
        "\n"
        "Exit status: 0 on success, 1 when something failed, 2 for arguments that make no sense.\n");
}

}  // namespace folvane
