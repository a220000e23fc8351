#include "cli/import_command.h"

#include "settings/settings.h"
#include "upload/sxcu_import.h"

#include <QCoreApplication>

#include <cstdio>

namespace folvane {

namespace {

int fail(const QString& file, const QString& message) {
    std::fprintf(stderr, "folvane import-uploader: %s: %s\n", qPrintable(file), qPrintable(message));
    std::fflush(stderr);
    return 1;
}

}  // namespace

int run_import_command(const CliCommand& command, int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Folvane"));

    const QString path = command.files.value(0);
    SxcuImport imported = import_sxcu_file(path);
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
