// The failure hooks: a failure escaping a slot or an event handler is logged at CRITICAL with
// details, reported on standard error, and the event loop carries on; a failure escaping a worker
// thread's body is logged with the thread's name and nothing else.
#include "app/application.h"
#include "base/failure_hooks.h"
#include "base/logging.h"
#include "base/process_setup.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

using namespace folvane;

namespace {

// Sends standard error to a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { finish(); }
    QString finish() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString path_;
    int saved_ = -1;
};

}  // namespace

namespace folvane_test {
struct UploadRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace folvane_test

// Not static and not inlined, so that its name shows in the call chain.
__attribute__((noinline)) void refuse_upload() { throw folvane_test::UploadRefused("server said no"); }

class TestFailureHooks : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString log_path;
    int serial = 0;

    QString log() const {
        QFile f(log_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString scratch() { return dir.filePath(QStringLiteral("stderr-%1").arg(++serial)); }

private slots:
    void init() {
        log_path = dir.filePath(QStringLiteral("folvane-%1.log").arg(++serial));
        QVERIFY(install_log_sink(log_path));
    }
    void cleanup() { remove_log_sink(); }

    // A button whose handler fails once: logged and reported; the next click works.
    void failing_click_handler_is_logged_and_the_next_click_works() {
        QPushButton button(QStringLiteral("Upload"));
        button.resize(100, 30);
        button.show();
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&clicks] {
            if (++clicks == 1)
                refuse_upload();
        });
        StderrCapture err(scratch());
        QTest::mouseClick(&button, Qt::LeftButton);
        const QString reported = err.finish();
        QCOMPARE(clicks, 1);

        const QString text = log();
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral(
                     "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d CRITICAL folvane: Unhandled exception:\n"
                     "folvane_test::UploadRefused: server said no\n"
                     "Call chain where it was raised \\(most recent call first\\):\n"
                     "  #0 0x[0-9a-f]+ in refuse_upload\\(\\)\\+0x[0-9a-f]+ \\(test_failure_hooks\\)\n"))),
                 qPrintable(text));
        QVERIFY2(reported.startsWith(QLatin1String("Unhandled exception:\nfolvane_test::UploadRefused: "
                                                   "server said no\nCall chain")),
                 qPrintable(reported));

        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(log().count(QLatin1String("Unhandled exception:")), 1);
    }

    // A failure in a timer's slot, delivered by the running event loop: the loop goes on.
    void failing_timer_slot_keeps_the_loop_running() {
        StderrCapture err(scratch());
        bool later_ran = false;
        QTimer::singleShot(0, [] { throw std::out_of_range("index 7"); });
        QTimer::singleShot(20, [&later_ran] { later_ran = true; });
        QTRY_VERIFY(later_ran);
        QVERIFY(err.finish().contains(QLatin1String("std::out_of_range: index 7")));
        QVERIFY(log().contains(QLatin1String("CRITICAL folvane: Unhandled exception:\nstd::out_of_range: index 7\n")));
    }

    void failing_thread_is_logged_with_its_name_and_not_on_stderr_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shown");
        QTest::newRow("described") << "upload worker"
                                   << "upload worker";
        QTest::newRow("own name") << ""
                                  << "fv-listener";
    }
    void failing_thread_is_logged_with_its_name_and_not_on_stderr() {
        QFETCH(QString, description);
        QFETCH(QString, shown);
        StderrCapture err(scratch());
        bool after_failure = false;
        std::thread worker([&] {
            pthread_setname_np(pthread_self(), "fv-listener");
            run_guarded_thread(description, [] { refuse_upload(); });
            after_failure = true;  // only the body ends; the thread returns normally
        });
        worker.join();
        QVERIFY(after_failure);
        QCOMPARE(err.finish(), QString());
        const QString text = log();
        QVERIFY2(text.contains(QStringLiteral(" CRITICAL folvane: Unhandled thread exception in %1:\n"
                                              "folvane_test::UploadRefused: server said no\n"
                                              "Call chain where it was raised")
                                   .arg(shown)),
                 qPrintable(text));
        QVERIFY(text.contains(QLatin1String("refuse_upload()")));
    }

    // Start-up that fails before the event loop runs: reported, and the exit status is 1.
    void failure_before_the_loop_gives_status_1() {
        StderrCapture err(scratch());
        const int status = run_startup([]() -> int { throw std::runtime_error("no display"); });
        QCOMPARE(status, 1);
        QVERIFY(err.finish().contains(QLatin1String("std::runtime_error: no display")));
        QVERIFY(
            log().contains(QLatin1String("CRITICAL folvane: Unhandled exception:\nstd::runtime_error: no display\n")));
        QCOMPARE(run_startup([] { return 0; }), 0);
    }
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    TestFailureHooks test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_failure_hooks.moc"
