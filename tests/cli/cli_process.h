#pragma once
// Runs the real folvane program with arguments and an adjusted environment and collects what it
// printed and how it ended.
#include <QMap>
#include <QString>
#include <QStringList>

struct CliRun {
    bool finished = false;  // false: still running after the time-out (it was killed)
    int status = -1;        // exit status; -1 when it crashed
    QString out;
    QString err;
};

// `env` entries are set (an empty value removes the variable).
// `cwd`: the working folder ("": the test's).
CliRun run_folvane(const QStringList& args, const QMap<QString, QString>& env = {}, int timeout_ms = 20000,
                   const QString& cwd = {});

// Compact description for failure messages.
QString describe(const CliRun& run);
