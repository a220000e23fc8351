// The log file: line format, threshold, details of a failure, and whole entries when several
// threads write at once.
#include "base/logging.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace folvane;

namespace folvane_test {
struct DiskFull : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace folvane_test

// Not static and not inlined, so that its name shows in the call chain.
__attribute__((noinline)) void throw_disk_full_from_deep_inside() { throw folvane_test::DiskFull("disk is full"); }
__attribute__((noinline)) void call_the_thrower() {
    throw_disk_full_from_deep_inside();
    asm volatile("");  // keeps this frame a real call, not a tail call
}

class TestLogging : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path;
    int serial = 0;

    QString contents() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void init() {
        path = dir.filePath(QStringLiteral("folvane-%1.log").arg(++serial));
        QVERIFY(install_log_sink(path));
    }
    void cleanup() { remove_log_sink(); }

    void entry_format_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");  // "" = nothing reaches the file
        QTest::newRow("editor warning") << 1 << int(QtWarningMsg) << "WARNING folvane.editor: Save failed: 42%";
        QTest::newRow("shell critical") << 0 << int(QtCriticalMsg) << "CRITICAL folvane: Save failed: 42%";
        QTest::newRow("canvas warning") << 2 << int(QtWarningMsg) << "WARNING folvane.canvas: Save failed: 42%";
        QTest::newRow("info dropped") << 0 << int(QtInfoMsg) << "";
        QTest::newRow("debug dropped") << 1 << int(QtDebugMsg) << "";
    }
    void entry_format() {
        QFETCH(int, which);
        QFETCH(int, level);
        QFETCH(QString, expected);
        const QLoggingCategory& category = which == 0 ? lcApp() : which == 1 ? lcEditor() : lcCanvas();
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        switch (QtMsgType(level)) {
        case QtWarningMsg:
            qCWarning(category, "Save failed: %d%%", 42);
            break;
        case QtCriticalMsg:
            qCCritical(category, "Save failed: %d%%", 42);
            break;
        case QtInfoMsg:
            qCInfo(category, "Save failed: %d%%", 42);
            break;
        default:
            qCDebug(category, "Save failed: %d%%", 42);
            break;
        }
        // The same entry written straight to the sink obeys the same threshold.
        write_log_entry(QtMsgType(level), category.categoryName(), QStringLiteral("Save failed: 42%"));
        const QString text = contents();
        if (expected.isEmpty()) {
            QCOMPARE(text, QString());
            return;
        }
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);  // two entries and the empty rest after the last newline
        static const QRegularExpression line(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) (.*)$"));
        for (int i = 0; i < 2; ++i) {
            const QRegularExpressionMatch m = line.match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(m.captured(2), expected);
            const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTime());  // local time
        }
    }

    void other_categories_stay_out_of_the_file() {
        QMessageLogger(__FILE__, __LINE__, nullptr, "qt.test.something").warning("not ours");
        QMessageLogger(__FILE__, __LINE__, nullptr, "folvanex").critical("not ours either");
        QCOMPARE(contents(), QString());
    }

    void entry_with_details_names_kind_message_and_thrower() {
        try {
            call_the_thrower();
        } catch (...) {
            log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("mousePressEvent error"));
        }
        const QStringList lines = contents().split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 4);
        QVERIFY2(lines[0].endsWith(QLatin1String(" WARNING folvane.canvas: mousePressEvent error")),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("folvane_test::DiskFull: disk is full"));
        QVERIFY2(lines[2].startsWith(QLatin1String("Call chain where it was raised")), qPrintable(lines[2]));
        // The chain starts where the failure was thrown, not where it was caught.
        QVERIFY2(lines[3].contains(QLatin1String("throw_disk_full_from_deep_inside()")), qPrintable(lines[3]));
        QVERIFY(lines[4].contains(QLatin1String("call_the_thrower()")));
    }

    void details_of_a_non_standard_failure() {
        try {
            throw 42;
        } catch (...) {
            log_current_exception(lcApp(), QtCriticalMsg, QStringLiteral("odd"));
        }
        const QStringList lines = contents().split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines[1], QStringLiteral("int: "));
    }

    void guarded_swallows_and_logs() {
        bool after = false;
        guarded(lcCanvas(), "paintEvent error", [] { throw std::logic_error("bad state"); });
        after = true;
        QVERIFY(after);
        const QString text = contents();
        QVERIFY(
            text.contains(QLatin1String(" WARNING folvane.canvas: paintEvent error\nstd::logic_error: bad state\n")));
    }

    // Entries with several detail lines from many threads at once: each entry stays whole.
    void concurrent_entries_do_not_interleave() {
        const int threads = 8, entries = 150, detail_lines = 6;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                for (int n = 0; n < entries; ++n) {
                    QString details;
                    for (int k = 0; k < detail_lines; ++k)
                        details +=
                            QStringLiteral("detail %1/%2 line %3 %4\n").arg(t).arg(n).arg(k).arg(QString(200, 'x'));
                    write_log_entry(QtWarningMsg, "folvane.editor", QStringLiteral("entry %1/%2").arg(t).arg(n),
                                    details);
                }
            });
        for (std::thread& w : workers)
            w.join();

        const QStringList lines = contents().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), threads * entries * (1 + detail_lines));
        static const QRegularExpression head(QStringLiteral(" WARNING folvane.editor: entry (\\d+/\\d+)$"));
        std::vector<int> seen(threads, 0);
        for (int i = 0; i < lines.size(); i += 1 + detail_lines) {
            const QRegularExpressionMatch m = head.match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            const QString id = m.captured(1);
            for (int k = 0; k < detail_lines; ++k)
                QVERIFY2(lines[i + 1 + k].startsWith(QStringLiteral("detail %1 line %2 ").arg(id).arg(k)),
                         qPrintable(lines[i + 1 + k]));
            // Each thread's entries arrive in its own order.
            const int t = id.section(QLatin1Char('/'), 0, 0).toInt();
            QCOMPARE(id.section(QLatin1Char('/'), 1, 1).toInt(), seen[t]++);
        }
    }

    void appends_to_an_existing_file() {
        remove_log_sink();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier line\n");
        }
        QVERIFY(install_log_sink(path));
        qCWarning(lcApp) << "later";
        QVERIFY(contents().startsWith(QLatin1String("earlier line\n")));
        QVERIFY(contents().endsWith(QLatin1String(" WARNING folvane: later\n")));
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "test_logging.moc"
