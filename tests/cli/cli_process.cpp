#include "cli_process.h"

#include <QProcess>

CliRun run_folvane(const QStringList& args, const QMap<QString, QString>& env, int timeout_ms, const QString& cwd) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(environment);
    if (!cwd.isEmpty())
        process.setWorkingDirectory(cwd);
    process.start(QStringLiteral(FOLVANE_BINARY), args);
    CliRun run;
    run.finished = process.waitForFinished(timeout_ms);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString describe(const CliRun& run) {
    return QStringLiteral("finished %1, status %2\nstdout: %3\nstderr: %4")
        .arg(run.finished)
        .arg(run.status)
        .arg(run.out, run.err);
}
