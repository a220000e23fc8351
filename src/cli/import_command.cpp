#include "cli/import_command.h"

#include "settings/settings.h"
#include "upload/sxcu_import.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace folvane {

namespace {

int fail(const QString& file, const QString& message) {
    std::fprintf(stderr, "folvane import-uploader: %s: %s\n", qPrintable(file), qPrintable(message));
    std::fflush(stderr);
    return 1;
}

// A .sxcu file is a few kilobytes; anything this large is no uploader.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

}  // namespace

int run_import_command(const CliCommand& command, int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Folvane"));

    const QString path = command.files.value(0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(path, file.errorString());
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return fail(path, QStringLiteral("The file is too large for a custom uploader"));

    SxcuImport imported = import_sxcu(bytes);
    if (!imported.ok())
        return fail(path, imported.error);

    // The other servers' secrets are not read: a save keeps the stored items of secrets it holds
    // as unread.
    SettingsFileStatus status;
    Settings settings = load_settings(&status, SecretReading::Later);
    if (!status.unreadable.isEmpty())
        return fail(settings_path(), QStringLiteral("The settings file cannot be read (") + status.unreadable +
                                         QStringLiteral("); nothing was imported"));
    // Saved as the dialogs save: the secrets first, then the file, each step answered through the
    // event loop; a failure at any step leaves the settings as they were.
    insert_server(settings, imported.entry);
    int status_code = 1;
    save_settings_async(settings, &app, [&](const SavedSettings&, const QString& error) {
        if (error.isEmpty()) {
            std::printf("%s\n", imported.entry.value("name", std::string()).c_str());
            std::fflush(stdout);
            status_code = 0;
        } else {
            fail(path, error);
        }
        QCoreApplication::exit(status_code);
    });
    QCoreApplication::exec();
    return status_code;
}

}  // namespace folvane
