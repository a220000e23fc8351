// The real program as a process: SIGINT ignored, SIGTERM a clean quit with status 0, nothing in
// the log at INFO, closed standard streams reopened on the log file, a log folder that cannot be
// created; and the crash dump of processes that fail on purpose.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace {

struct SpawnOptions {
    SpawnOptions(QMap<QString, QString> e, bool close = false, QString err = {})
        : env(std::move(e)), close_std_streams(close), stderr_file(std::move(err)) {}
    QMap<QString, QString> env;  // added to (or replacing) this process's environment
    bool close_std_streams;
    QString stderr_file;  // standard error goes here when set
};

pid_t spawn(const QString& program, const QStringList& args, const SpawnOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.close_std_streams) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else if (!options.stderr_file.isEmpty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, QFile::encodeName(options.stderr_file).constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = options.env.begin(); it != options.env.end(); ++it)
        environment.insert(it.key(), it.value());
    QList<QByteArray> storage;
    storage.append(QFile::encodeName(program));
    for (const QString& a : args)
        storage.append(a.toLocal8Bit());
    const int argc = int(storage.size());
    for (const QString& e : environment.toStringList())
        storage.append(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (int i = 0; i < storage.size(); ++i)
        (i < argc ? argv : envp).push_back(storage[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The wait status once the process ended, or nothing after `timeout_ms`.
std::optional<int> wait_for_exit(pid_t pid, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(10 * 1000);
    } while (timer.elapsed() < timeout_ms);
    return std::nullopt;
}

// Whether `pid` has a handler for `caught` installed (and ignores `ignored`, when given).
bool signals_set_up(pid_t pid, int caught, int ignored = 0) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    quint64 cgt = 0, ign = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            cgt = line.mid(7).trimmed().toULongLong(nullptr, 16);
        else if (line.startsWith("SigIgn:"))
            ign = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    const auto bit = [](int sig) { return quint64(1) << (sig - 1); };
    return (cgt & bit(caught)) && (!ignored || (ign & bit(ignored)));
}

QString read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A process that is killed at the end of the test if it is still running.
struct Reaper {
    pid_t pid;
    ~Reaper() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace

class TestProcess : public QObject {
    Q_OBJECT

private slots:
    void sigint_is_ignored_and_sigterm_quits_with_status_0() {
        QTemporaryDir data;
        const pid_t pid = spawn(QStringLiteral(FOLVANE_BINARY), {}, SpawnOptions({{"XDG_DATA_HOME", data.path()}}));
        QVERIFY(pid > 0);
        Reaper reaper{pid};
        QTRY_VERIFY_WITH_TIMEOUT(signals_set_up(pid, SIGTERM, SIGINT), 10000);

        QCOMPARE(kill(pid, SIGINT), 0);
        QVERIFY2(!wait_for_exit(pid, 500), "SIGINT ended the program");

        // Until the event loop listens, SIGTERM is ignored; keep asking until the program quits.
        std::optional<int> status;
        for (int i = 0; i < 100 && !status; ++i) {
            kill(pid, SIGTERM);
            status = wait_for_exit(pid, 100);
        }
        QVERIFY2(status, "SIGTERM did not end the program");
        QVERIFY2(WIFEXITED(*status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(*status))));
        QCOMPARE(WEXITSTATUS(*status), 0);
        reaper.pid = 0;

        const QFileInfo log(data.filePath(QStringLiteral("Folvane/folvane.log")));
        QVERIFY(log.exists());
        // Nothing at INFO or below reaches the file.  Without an X display (this test runs
        // offscreen) the hotkeys cannot be set up and no tray shows the icon: those two
        // warnings, once each, are the only lines allowed here.
        QFile file(log.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(!text.contains(QStringLiteral(" INFO ")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral(" DEBUG ")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral(" CRITICAL ")), qPrintable(text));
        const QStringList allowed{QStringLiteral(" WARNING folvane: Failed to register global hotkeys: "),
                                  QStringLiteral(" WARNING folvane: Folvane is running without a tray icon: ")};
        QList<int> seen(allowed.size(), 0);
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (!QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "))
                     .match(line)
                     .hasMatch())
                continue;
            qsizetype which = 0;
            while (which < allowed.size() && !line.contains(allowed[which]))
                ++which;
            QVERIFY2(which < allowed.size(), qPrintable(line));
            ++seen[which];
        }
        QVERIFY2(seen[0] <= 1 && seen[1] <= 1, qPrintable(text));
    }

    // Without a display Qt would abort the process (SIGABRT, a crash dump, status 134): the
    // program says so in one line and ends with status 1 instead.  The platform Qt loads decides
    // whether a display is needed, and a -platform option wins over QT_QPA_PLATFORM as in Qt.
    void display_checks_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM
        QTest::addColumn<QString>("display");   // DISPLAY: "" unset, "nothing" a display nobody serves
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");  // all of standard error
        const QString unset = QStringLiteral("No display: DISPLAY is not set");
        QTest::newRow("tray, no DISPLAY") << QStringList{} << ""
                                          << "" << 1 << "folvane: " + unset;
        QTest::newRow("tray, nothing at DISPLAY") << QStringList{} << ""
                                                  << "nothing" << 1 << "folvane: Cannot open the display %1";
        QTest::newRow("tray, -platform xcb over offscreen") << QStringList{"-platform", "xcb"} << "offscreen"
                                                            << "" << 1 << "folvane: " + unset;
        QTest::newRow("region, no DISPLAY") << QStringList{"region"} << ""
                                            << "" << 1 << "folvane: Folvane is not running and cannot start: " + unset;
        QTest::newRow("capture, -platform xcb over offscreen")
            << QStringList{"-platform", "xcb", "capture", "-o", "shot.png"} << "offscreen"
            << "" << 1 << "folvane capture: " + unset;
        QTest::newRow("capture, -platform offscreen")
            << QStringList{"-platform", "offscreen", "capture", "-o", "shot.png"} << ""
            << "" << 0 << "";
        QTest::newRow("capture, -platform offscreen after the command")
            << QStringList{"capture", "-o", "shot.png", "-platform", "offscreen"} << "xcb"
            << "" << 0 << "";
    }
    void display_checks() {
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        for (QString& a : args)
            if (a.endsWith(QLatin1String(".png")))
                a = dir.filePath(a);
        if (display == QLatin1String("nothing")) {
            // A display number no X server of this machine serves.
            int n = 99;
            while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                   QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                ++n;
            display = QStringLiteral(":%1").arg(n);
            message = message.arg(display);
        }
        const QString err = dir.filePath(QStringLiteral("stderr"));
        const pid_t pid = spawn(QStringLiteral(FOLVANE_BINARY), args,
                                SpawnOptions({{"QT_QPA_PLATFORM", platform},
                                              {"DISPLAY", display},
                                              {"XDG_DATA_HOME", dir.filePath(QStringLiteral("data"))}},
                                             false, err));
        QVERIFY(pid > 0);
        Reaper reaper{pid};
        const std::optional<int> result = wait_for_exit(pid, 30000);
        QVERIFY(result);
        reaper.pid = 0;
        QVERIFY2(WIFEXITED(*result), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(*result))));
        QCOMPARE(WEXITSTATUS(*result), status);
        QCOMPARE(read_all(err).trimmed(), message);
        if (status == 0)
            QVERIFY(QImage(dir.filePath(QStringLiteral("shot.png"))).size().isValid());
    }

    // Started with standard output and standard error closed: both are the log file, so a crash
    // dump (here for a SIGABRT sent from outside) lands there.  Started with umask 000, the
    // folder and the log are still the user's alone.
    void closed_streams_write_into_the_log() {
        QTemporaryDir data;
        SpawnOptions options({{"XDG_DATA_HOME", data.path()}}, true);
        const mode_t mask = umask(0);
        const pid_t pid = spawn(QStringLiteral(FOLVANE_BINARY), {}, options);
        umask(mask);
        QVERIFY(pid > 0);
        Reaper reaper{pid};
        QTRY_VERIFY_WITH_TIMEOUT(signals_set_up(pid, SIGTERM), 10000);

        const QString log = QFileInfo(data.filePath(QStringLiteral("Folvane/folvane.log"))).canonicalFilePath();
        QVERIFY(!log.isEmpty());
        for (int fd : {1, 2})
            QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget(), log);
        QCOMPARE(QFile::permissions(log), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QFileInfo(QFileInfo(log).absolutePath()).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                                             QFile::ExeOwner | QFile::ReadUser |
                                                                             QFile::WriteUser | QFile::ExeUser);

        QCOMPARE(kill(pid, SIGABRT), 0);
        const std::optional<int> status = wait_for_exit(pid, 10000);
        QVERIFY(status);
        reaper.pid = 0;
        QVERIFY(WIFSIGNALED(*status));
        QCOMPARE(WTERMSIG(*status), SIGABRT);
        const QString text = read_all(log);
        QVERIFY2(text.contains(QLatin1String("Fatal signal SIGABRT")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("(received the signal) ---\n")));
    }

    void log_folder_that_cannot_be_created_stops_start_up() {
        QTemporaryDir data;
        QFile blocker(data.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        const QString err = data.filePath(QStringLiteral("stderr"));
        const pid_t pid =
            spawn(QStringLiteral(FOLVANE_BINARY), {},
                  SpawnOptions({{"XDG_DATA_HOME", data.filePath(QStringLiteral("file/data"))}}, false, err));
        QVERIFY(pid > 0);
        Reaper reaper{pid};
        const std::optional<int> status = wait_for_exit(pid, 10000);
        QVERIFY(status);
        reaper.pid = 0;
        QVERIFY(WIFEXITED(*status));
        QCOMPARE(WEXITSTATUS(*status), 1);
        QVERIFY2(read_all(err).contains(QLatin1String("cannot create the folder")), qPrintable(read_all(err)));
    }

    // A process that fails for real: the dump names the signal, marks the thread that received
    // it (with the failing function on its stack) and also shows the other threads' stacks.
    void crash_dump_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QString>("frame");
        QTest::newRow("null write in a worker") << "segv" << SIGSEGV << "SIGSEGV"
                                                << "fv-crasher"
                                                << "crash_with_null_write";
        QTest::newRow("division by zero") << "fpe" << SIGFPE << "SIGFPE"
                                          << "folvane_crash_c"
                                          << "divide_by_zero";
        QTest::newRow("abort") << "abort" << SIGABRT << "SIGABRT"
                               << "folvane_crash_c"
                               << "abort";
        QTest::newRow("illegal instruction") << "ill" << SIGILL << "SIGILL"
                                             << "folvane_crash_c"
                                             << "execute_illegal_instruction";
        QTest::newRow("bus error") << "bus" << SIGBUS << "SIGBUS"
                                   << "folvane_crash_c"
                                   << "main+";
        QTest::newRow("failure escaping a thread") << "throw-in-thread" << SIGABRT << "SIGABRT"
                                                   << "fv-thrower"
                                                   << "__cxa_throw";
    }
    void crash_dump() {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, name);
        QFETCH(QString, thread);
        QFETCH(QString, frame);
        QTemporaryDir data;
        const QString err = data.filePath(QStringLiteral("stderr"));
        const std::optional<int> status = run_crash_child(mode, data.path(), err);
        QVERIFY(status);
        const QString dump = read_all(err);
        check_dump(*status, dump, signal, name, thread, {frame});
        if (QTest::currentTestFailed())
            return;

        if (mode == QLatin1String("throw-in-thread")) {
            const QString log = read_all(data.filePath(QStringLiteral("Folvane/folvane.log")));
            QVERIFY2(log.contains(QLatin1String(" CRITICAL folvane: Unhandled exception in fv-thrower, terminating:\n"
                                                "std::runtime_error: unguarded failure\n")),
                     qPrintable(log));
        }
    }

    // Started with standard error closed (as from a desktop launcher), a real crash in a worker
    // thread and one in a handler of the running Qt event loop each leave the whole dump, every
    // thread's stack, in folvane.log, after the log entries written before it.
    void crash_dump_lands_in_the_log_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("worker thread") << "segv"
                                       << "fv-crasher" << QStringList{"crash_with_null_write"};
        QTest::newRow("GUI thread in the event loop")
            << "gui-segv"
            << "folvane_crash_c"
            << QStringList{"crash_with_null_write", "crash_in_event_handler", "QCoreApplication4exec"};
    }
    void crash_dump_lands_in_the_log() {
        QFETCH(QString, mode);
        QFETCH(QString, thread);
        QFETCH(QStringList, frames);
        QTemporaryDir data;
        const QString log = data.filePath(QStringLiteral("Folvane/folvane.log"));
        QVERIFY(QDir().mkpath(QFileInfo(log).absolutePath()));
        QFile earlier(log);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("2026-01-01 00:00:00 WARNING folvane: an entry from an earlier run\n");
        earlier.close();

        const std::optional<int> status = run_crash_child(mode, data.path(), {});
        QVERIFY(status);
        const QString text = read_all(log);
        QVERIFY2(text.startsWith(QLatin1String("2026-01-01 00:00:00 WARNING folvane: an entry from an earlier run\n")),
                 qPrintable(text));
        check_dump(*status, text, SIGSEGV, QStringLiteral("SIGSEGV"), thread, frames);
    }

private:
    // Runs the crash child in `mode` with its data folder in `data`; standard error goes to
    // `stderr_file`, or is closed (together with standard output) when that is empty.
    static std::optional<int> run_crash_child(const QString& mode, const QString& data, const QString& stderr_file) {
        // Sanitizer builds: let the program's own handler see the fault.
        const QString sanitizer = QStringLiteral(
            "handle_segv=0:handle_sigfpe=0:handle_sigill=0:handle_sigbus=0:"
            "handle_abort=0:abort_on_error=0:detect_leaks=0");
        const SpawnOptions options({{"XDG_DATA_HOME", data}, {"ASAN_OPTIONS", sanitizer}}, stderr_file.isEmpty(),
                                   stderr_file);
        const pid_t pid = spawn(QStringLiteral(FOLVANE_CRASH_CHILD), {mode}, options);
        if (pid <= 0)
            return std::nullopt;
        Reaper reaper{pid};
        const std::optional<int> status = wait_for_exit(pid, 20000);
        if (status)
            reaper.pid = 0;
        return status;
    }

    // The dump names the signal, marks the thread that received it (with `frames` on its stack)
    // and also shows the other threads' stacks; the process ended by that signal.
    static void check_dump(int status, const QString& dump, int signal, const QString& name, const QString& thread,
                           const QStringList& frames) {
        QVERIFY2(WIFSIGNALED(status), qPrintable(dump));
        QCOMPARE(WTERMSIG(status), signal);
        QVERIFY2(dump.contains(QStringLiteral("Fatal signal %1").arg(name)), qPrintable(dump));
        const QRegularExpression crashed(
            QStringLiteral("--- thread \\d+ \"%1\" \\(received the signal\\) ---\n").arg(thread));
        const QRegularExpressionMatch head = crashed.match(dump);
        QVERIFY2(head.hasMatch(), qPrintable(dump));
        const int own_stack = head.capturedEnd();
        const int next_thread = dump.indexOf(QLatin1String("\n--- thread "), own_stack);
        QVERIFY2(next_thread > own_stack, qPrintable(dump));  // the other threads follow
        for (const QString& frame : frames)
            QVERIFY2(dump.mid(own_stack, next_thread - own_stack).contains(frame), qPrintable(frame + "\n" + dump));
        // The idle thread answered with a stack of its own.
        const QRegularExpression idle(QStringLiteral("--- thread \\d+ \"fv-idle\" ---\n[^\n]*\\[0x[0-9a-f]+\\]\n"));
        QVERIFY2(idle.match(dump).hasMatch(), qPrintable(dump));
    }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
