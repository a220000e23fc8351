#pragma once
// The command line, as a pure function of the arguments: what to do, or why the arguments make
// no sense.  Acting on the result is someone else's job (src/cli/run_command.h).
//
//   folvane                                  the tray program
//   folvane region | fullscreen | window [--delay SECONDS]
//   folvane upload-region | last-region | scroll
//   folvane capture [--region X,Y,W,H] -o FILE
//   folvane upload FILE... [--server NAME_OR_ID] [--copy]
//   folvane import-uploader FILE.sxcu
//   folvane edit FILE...
//   folvane --help | --version
//
// Qt's own options (-platform NAME, -display HOST:N, -style NAME, the -psn_... argument that
// Finder adds on macOS, ...) are accepted anywhere before "--", with any command: they belong to
// Qt, which takes them from argv when the application object is made, so they are skipped here.

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace folvane {

struct CliCommand {
    enum Kind {
        Tray,
        Help,
        Version,
        Region,
        Fullscreen,
        UploadRegion,
        Window,
        LastRegion,
        Scroll,
        Capture,
        Upload,
        ImportUploader,
        Edit,
        Invalid
    };
    Kind kind = Tray;
    QString output;               // capture: the file to write
    std::optional<QRect> region;  // capture: the rectangle in image pixels
    QStringList files;            // upload, edit: the files, in the order given; import-uploader: the one file
    QString server;               // upload: a server's id or name; empty for the active server
    bool copy = false;            // upload: put the last URL on the clipboard
    int delay_s = 0;              // region, fullscreen, window: seconds of countdown first
    QString error;                // Invalid: what is wrong, one line
    QString display;              // Qt's -display: the X display this process and the tray
                                  // program it talks to use; empty when not given
    QString platform;             // Qt's -platform: the platform plugin Qt loads (it wins over
                                  // QT_QPA_PLATFORM); empty when not given
    QStringList qt_options;       // Qt's options as given, with their values, in their order:
                                  // for a tray program this command starts
};

// `arguments` as in QCoreApplication::arguments(): the program's name first.
CliCommand parse_command_line(const QStringList& arguments);

// "X,Y,W,H" with integers, X and Y not negative, W and H positive; nothing otherwise.
std::optional<QRect> parse_region(const QString& text);

// The text --help prints.
QString cli_help_text();

// "Folvane 1.4.0"
QString cli_version_text();

// Exit status for arguments that make no sense.
inline constexpr int kExitUsage = 2;

}  // namespace folvane
