// A process killed (SIGKILL) in the middle of saving the settings leaves the old file or the new
// one, never a torn, empty or mixed one.  A child saves two large records in turn and is killed
// again and again: half of the time the moment its temporary file appears (so inside a write),
// half of the time at a random moment.  The file must always load as one of the two records.
#include "save_loop_records.h"
#include "settings/credential_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace folvane;

namespace {

// The temporary files of saves in `folder` (the settings file's name plus a suffix).
QStringList temporary_files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("settings.json."));
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSettingsAtomic : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { set_credential_store(std::make_unique<MemoryCredentialStore>()); }

    void kill_during_save_leaves_old_or_new_file() {
        const QString path = settings_path();
        const QString folder = QFileInfo(path).absolutePath();
        save_settings(test::save_loop_record('o'));  // the file before the first run
        const int runs = 30;
        int interrupted = 0;  // kills that left a half-written temporary file: they hit a write
        QRandomGenerator random(20261215);
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.setProgram(QStringLiteral(FOLVANE_SAVE_LOOP));
            child.start();
            QVERIFY2(child.waitForReadyRead(20000), qPrintable(child.errorString()));
            QVERIFY(child.readAll().contains("saved"));
            if (run % 2 == 0) {
                QElapsedTimer waited;
                waited.start();
                while (temporary_files(folder).isEmpty() && waited.elapsed() < 5000) {
                }
            } else {
                QTest::qSleep(int(random.bounded(0, 30)));
            }
            child.kill();
            QVERIFY(child.waitForFinished(10000));

            const QByteArray text = read_file(path);
            const auto loaded = nlohmann::ordered_json::parse(text.cbegin(), text.cend(), nullptr, false);
            QVERIFY2(loaded.is_object(),
                     qPrintable(QStringLiteral("run %1: a broken file of %2 bytes").arg(run).arg(text.size())));
            const std::string generation = loaded.value("generation", "");
            QVERIFY2(generation == "a" || generation == "b",
                     qPrintable(
                         QStringLiteral("run %1: generation \"%2\"").arg(run).arg(QString::fromStdString(generation))));
            QVERIFY2(loaded.value("padding", "") == test::save_loop_padding(generation[0]),
                     qPrintable(QStringLiteral("run %1").arg(run)));
            QCOMPARE(int(loaded.size()), int(test::save_loop_record(generation[0]).size()));

            const QStringList others = temporary_files(folder);
            if (!others.isEmpty())
                ++interrupted;
            for (const QString& other : others)
                QFile::remove(folder + QLatin1Char('/') + other);
        }
        // Evidence that the kills did land inside writes, not only between them.
        QVERIFY2(interrupted > 0, "no kill interrupted a write; the test proved nothing");
        qInfo("%d of %d kills interrupted a write", interrupted, runs);
    }
};

QTEST_GUILESS_MAIN(TestSettingsAtomic)
#include "test_settings_atomic.moc"
