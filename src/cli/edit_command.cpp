#include "cli/edit_command.h"

#include "base/timing.h"
#include "instance/instance_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace folvane {

QStringList edit_paths(const QStringList& files) {
    QStringList paths;
    for (const QString& file : files)
        paths.append(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    return paths;
}

QString edit_file_problem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("is a folder");
    if (!info.isReadable())
        return QStringLiteral("cannot be read (no permission)");
    return {};
}

std::optional<int> send_edit_requests(const CliCommand& command, const EditSender& send) {
    const QStringList paths = edit_paths(command.files);
    const QList<QByteArray> messages = edit_messages(paths);
    if (messages.isEmpty()) {
        // A path longer than one request can carry (or holding what no file name holds).
        for (const QString& path : paths) {
            if (edit_messages({path}).isEmpty())
                std::fprintf(stderr, "folvane edit: %s: this path cannot be handed to the tray program\n",
                             qPrintable(path));
        }
        return 1;
    }
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QString error;
        const Delivery delivery = send(messages[i], &error);
        if (delivery == Delivery::NoInstance && i == 0)
            return std::nullopt;
        if (delivery != Delivery::Delivered) {
            std::fprintf(
                stderr, "folvane: %s\n",
                qPrintable(delivery == Delivery::NoInstance ? QStringLiteral("the tray program went away") : error));
            return 1;
        }
    }
    timing_mark("command: delivered");
    int status = 0;
    for (const QString& path : paths) {
        if (const QString problem = edit_file_problem(path); !problem.isEmpty()) {
            std::fprintf(stderr, "folvane edit: %s: %s\n", qPrintable(path), qPrintable(problem));
            status = 1;
        }
    }
    return status;
}

int run_edit_command(const CliCommand& command, int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    mark_main_entered();
    timing_mark("command: application made");
    const std::optional<int> status = send_edit_requests(command, [&](const QByteArray& message, QString* error) {
        *error = deliver_to_instance(message, command.qt_options);
        return error->isEmpty() ? Delivery::Delivered : Delivery::Failed;
    });
    return status.value_or(1);
}

}  // namespace folvane
