// Start at login: where the entry goes, when it counts as on, switching it on and off, the Exec
// quoting of awkward program paths (read back with a parser of the quoting rules and checked by
// desktop-file-validate), and failures that must come back as a sentence instead of a silent no.
#include "platform/autostart.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <memory>

using namespace folvane;

namespace {

// An Exec value as a reader of the file sees it: string escapes undone first, then split into
// arguments at spaces, double quotes grouping and their backslash escapes undone, "%%" a percent
// sign.  An unquoted reserved character or a broken escape gives {"<invalid>"}.
QStringList parse_exec(const QString& value) {
    const QStringList invalid{QStringLiteral("<invalid>")};
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\')) {
            text += value[i];
            continue;
        }
        if (++i == value.size())
            return invalid;
        const char c = value[i].toLatin1();
        switch (c) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case '\\':
            text += QLatin1Char('\\');
            break;
        default:
            // Left for the quoting to judge (\" \` \$ inside quotes).
            text += QLatin1Char('\\');
            text += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool in_argument = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(' ')) {
            if (in_argument)
                arguments << current;
            current.clear();
            in_argument = false;
        } else if (c == QLatin1Char('"')) {
            in_argument = true;
            for (++i;; ++i) {
                if (i >= text.size())
                    return invalid;
                if (text[i] == QLatin1Char('"'))
                    break;
                if (text[i] == QLatin1Char('\\')) {
                    if (i + 1 >= text.size() || !QStringLiteral("\"`$\\").contains(text[i + 1]))
                        return invalid;
                    ++i;
                }
                if (text[i] == QLatin1Char('%')) {
                    if (i + 1 >= text.size() || text[i + 1] != QLatin1Char('%'))
                        return invalid;
                    ++i;
                }
                current += text[i];
            }
        } else if (c == QLatin1Char('%')) {
            if (i + 1 >= text.size() || text[i + 1] != QLatin1Char('%'))
                return invalid;
            current += c;
            ++i;
            in_argument = true;
        } else if (QStringLiteral("\t\n'\\><~|&;$*?#()`").contains(c)) {
            return invalid;
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument)
        arguments << current;
    return arguments;
}

QString exec_line(const QByteArray& entry) {
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return {};
}

}  // namespace

class TestAutostart : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp_;
    QByteArray saved_home_;
    QByteArray saved_config_home_;
    bool had_config_home_ = false;

    QString temp(const QString& relative) const { return temp_->filePath(relative); }

    static void write(const QString& path, const QByteArray& content) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }

    // Whatever set_autostart() may leave beside the entry after a failure.
    static QStringList leftovers(const QString& folder) {
        return QDir(folder).entryList({QStringLiteral("folvane.desktop.*")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void init() {
        saved_home_ = qgetenv("HOME");
        had_config_home_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        saved_config_home_ = qgetenv("XDG_CONFIG_HOME");
        temp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(temp_->isValid());
        QVERIFY(QDir().mkpath(temp(QStringLiteral("home"))));
        qputenv("HOME", QFile::encodeName(temp(QStringLiteral("home"))));
        qunsetenv("XDG_CONFIG_HOME");
    }

    void cleanup() {
        // Folders made read-only by a test must be writable again to be removed.
        QDirIterator folders(temp_->path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const QString folder = folders.next();
            QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOwner);
        }
        temp_.reset();
        qputenv("HOME", saved_home_);
        if (had_config_home_)
            qputenv("XDG_CONFIG_HOME", saved_config_home_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    void location_data() {
        QTest::addColumn<QString>("config_home");  // "<unset>", or a value; "@" stands for the temp folder
        QTest::addColumn<QString>("expected");     // relative to the temp folder
        QTest::newRow("unset: ~/.config") << "<unset>"
                                          << "home/.config/autostart/folvane.desktop";
        QTest::newRow("empty: ~/.config") << ""
                                          << "home/.config/autostart/folvane.desktop";
        QTest::newRow("absolute") << "@/config"
                                  << "config/autostart/folvane.desktop";
        QTest::newRow("absolute, untidy") << "@//config/./x/../"
                                          << "config/autostart/folvane.desktop";
        QTest::newRow("relative: ignored") << "config"
                                           << "home/.config/autostart/folvane.desktop";
        QTest::newRow("folders missing below it") << "@/new/deeper"
                                                  << "new/deeper/autostart/folvane.desktop";
    }

    // The path follows the XDG rule, and switching on writes there, creating missing folders.
    void location() {
        QFETCH(QString, config_home);
        QFETCH(QString, expected);
        if (config_home != QLatin1String("<unset>"))
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.replace(QLatin1Char('@'), temp_->path())));
        QCOMPARE(autostart_path(), temp(expected));

        QString error;
        QVERIFY2(set_autostart(true, QStringLiteral("/usr/bin/folvane"), &error), qPrintable(error));
        QVERIFY(QFileInfo(temp(expected)).isFile());
        QVERIFY(autostart_enabled());
    }

    void enabled_reads_the_entry_data() {
        QTest::addColumn<QByteArray>("content");  // "<none>": no file; "<folder>": a folder in its place
        QTest::addColumn<bool>("enabled");
        const QByteArray entry = autostart_entry(QStringLiteral("/usr/bin/folvane"));
        QTest::newRow("no entry") << QByteArray("<none>") << false;
        QTest::newRow("a folder in its place") << QByteArray("<folder>") << false;
        QTest::newRow("as written") << entry << true;
        QTest::newRow("Hidden=true") << entry + "Hidden=true\n" << false;
        QTest::newRow("Hidden=false") << entry + "Hidden=false\n" << true;
        QTest::newRow("Hidden = true, spaced") << entry + "Hidden = true\n" << false;
        QTest::newRow("Hidden=true, CRLF lines") << QByteArray("[Desktop Entry]\r\nHidden=true\r\nExec=x\r\n") << false;
        QTest::newRow("Hidden=true in another group")
            << entry + "\n[Desktop Action region]\nName=Region\nExec=folvane region\nHidden=true\n"
            << true;
        QTest::newRow("Hidden=true commented out") << entry + "# Hidden=true\n" << true;
        QTest::newRow("GNOME switched it off")
            << QByteArray(entry).replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false") << false;
        QTest::newRow("empty file") << QByteArray() << true;
    }

    void enabled_reads_the_entry() {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        if (content == "<folder>")
            QVERIFY(QDir().mkpath(autostart_path()));
        else if (content != "<none>")
            write(autostart_path(), content);
        QCOMPARE(autostart_enabled(), enabled);
    }

    void switching_data() {
        QTest::addColumn<QByteArray>("before");  // "<none>": no entry
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("exists");
        const QByteArray hidden = autostart_entry(QStringLiteral("/old/folvane")) + "Hidden=true\n";
        QTest::newRow("on") << QByteArray("<none>") << true << true;
        QTest::newRow("on again") << autostart_entry(QStringLiteral("/old/folvane")) << true << true;
        QTest::newRow("on over Hidden=true") << hidden << true << true;
        QTest::newRow("off") << autostart_entry(QStringLiteral("/old/folvane")) << false << false;
        QTest::newRow("off when already off") << QByteArray("<none>") << false << false;
        QTest::newRow("off removes a Hidden=true entry") << hidden << false << false;
    }

    void switching() {
        QFETCH(QByteArray, before);
        QFETCH(bool, on);
        QFETCH(bool, exists);
        if (before != "<none>")
            write(autostart_path(), before);
        const QString program = QStringLiteral("/opt/folvane/bin/folvane");
        QString error = QStringLiteral("untouched");
        QVERIFY(set_autostart(on, program, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(QFileInfo::exists(autostart_path()), exists);
        QCOMPARE(autostart_enabled(), on);
        if (exists) {
            QFile file(autostart_path());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), autostart_entry(program));
        }
        QCOMPARE(leftovers(QFileInfo(autostart_path()).absolutePath()), QStringList());
    }

    // Nothing is remembered between calls: the file is the only truth.
    void an_entry_removed_by_hand_is_off() {
        QVERIFY(set_autostart(true, QStringLiteral("/usr/bin/folvane"), nullptr));
        QVERIFY(autostart_enabled());
        QVERIFY(QFile::remove(autostart_path()));
        QVERIFY(!autostart_enabled());
    }

    void exec_quoting_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");  // the Exec value as it stands in the file
        QTest::newRow("plain") << "/usr/bin/folvane"
                               << "/usr/bin/folvane";
        QTest::newRow("space") << "/opt/My Apps/folvane"
                               << "\"/opt/My Apps/folvane\"";
        QTest::newRow("dollar") << "/home/ann/fol$vane"
                                << "\"/home/ann/fol\\\\$vane\"";
        QTest::newRow("backslash") << "/tmp/a\\b/folvane"
                                   << "\"/tmp/a\\\\\\\\b/folvane\"";
        QTest::newRow("double quote") << "/tmp/say \"hi\"/folvane"
                                      << "\"/tmp/say \\\\\"hi\\\\\"/folvane\"";
        QTest::newRow("backtick") << "/tmp/`x`/folvane"
                                  << "\"/tmp/\\\\`x\\\\`/folvane\"";
        QTest::newRow("percent") << "/tmp/100%/folvane"
                                 << "/tmp/100%%/folvane";
        QTest::newRow("percent and space") << "/tmp/100% sure/folvane"
                                           << "\"/tmp/100%% sure/folvane\"";
        QTest::newRow("single quote") << "/tmp/it's/folvane"
                                      << "\"/tmp/it's/folvane\"";
        QTest::newRow("tilde, not a home") << "~/bin/folvane"
                                           << "\"~/bin/folvane\"";
        QTest::newRow("shell characters") << "/tmp/a;b&c|d<e>f*g?h#i(j)/folvane"
                                          << "\"/tmp/a;b&c|d<e>f*g?h#i(j)/folvane\"";
        QTest::newRow("tab") << "/tmp/a\tb/folvane"
                             << "\"/tmp/a\\tb/folvane\"";
        QTest::newRow("equals and non-ASCII")
            << QStringLiteral("/home/zo\u00eb/a=b/folvane") << QStringLiteral("/home/zo\u00eb/a=b/folvane");
    }

    void exec_quoting() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(desktop_exec_argument(program), exec);
        QCOMPARE(exec_line(autostart_entry(program)), exec);
        QCOMPARE(parse_exec(exec), QStringList{program});

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QFAIL("desktop-file-validate is missing (Debian package desktop-file-utils)");
        QVERIFY(set_autostart(true, program, nullptr));
        QProcess check;
        check.start(validator, {autostart_path()});
        QVERIFY(check.waitForFinished(30000));
        const QString report = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
        QVERIFY2(check.exitCode() == 0 && report.isEmpty(), qPrintable(report));
    }

    void failures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("reason");
        QTest::newRow("config folder is a file") << "config-file" << true << "Not a directory";
        QTest::newRow("autostart folder is a file") << "autostart-file" << true << "Not a directory";
        QTest::newRow("a folder in the entry's place, on") << "entry-folder" << true << "Is a directory";
        QTest::newRow("a folder in the entry's place, off") << "entry-folder" << false << "Is a directory";
        QTest::newRow("read-only folder, on") << "read-only" << true << "Permission denied";
        QTest::newRow("read-only folder, off") << "read-only" << false << "Permission denied";
    }

    // Each failure is reported with the path and the system's reason, and leaves nothing behind.
    void failures() {
        QFETCH(QString, setup);
        QFETCH(bool, on);
        QFETCH(QString, reason);
        const QString config = temp(QStringLiteral("config"));
        const QString folder = config + QStringLiteral("/autostart");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        if (setup == QLatin1String("config-file")) {
            write(config, "not a folder");
        } else if (setup == QLatin1String("autostart-file")) {
            write(folder, "not a folder");
        } else if (setup == QLatin1String("entry-folder")) {
            write(autostart_path() + QStringLiteral("/inside"), "keeps the folder from being replaced");
        } else if (setup == QLatin1String("read-only")) {
            if (geteuid() == 0)
                QSKIP("root writes into read-only folders");
            write(autostart_path(), autostart_entry(QStringLiteral("/usr/bin/folvane")));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        const bool was_enabled = autostart_enabled();

        QString error;
        QVERIFY(!set_autostart(on, QStringLiteral("/usr/bin/folvane"), &error));
        QVERIFY2(error.contains(QStringLiteral("config/autostart")), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.endsWith(QLatin1Char('.')), qPrintable(error));
        QCOMPARE(autostart_enabled(), was_enabled);
        if (QFileInfo(folder).isDir())
            QCOMPARE(leftovers(folder), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "test_autostart.moc"
