#include "settings/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

namespace folvane {

namespace {

// Every keychain job runs on this one thread, which has its own event loop: QtKeychain runs its
// jobs one after another through one queue that is not safe to use from two threads, and a
// caller that waits for an answer must not run an event loop of its own.  The thread lives as
// long as the process.
QObject* keychain_worker() {
    static QObject* worker = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("keychain"));
        thread->start();
        auto* object = new QObject;
        object->moveToThread(thread);
        return object;
    }();
    return worker;
}

// The GUI-thread object that asynchronous answers travel through; never deleted.
QObject* answer_relay() {
    static QObject* relay = new QObject;
    return relay;
}

// What a finished keychain job said.
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString error_string;
    QString text;  // a read's value
};

enum class JobKind { Read, Write, Delete };

// Makes and starts one job on the keychain thread; `on_done` runs there when it finishes.
void start_job(const QString& service, JobKind kind, const std::string& key, const std::string& value,
               std::function<void(const JobOutcome&)> on_done) {
    QMetaObject::invokeMethod(
        keychain_worker(),
        [service, kind, key, value, on_done = std::move(on_done)] {
            QKeychain::Job* job = nullptr;
            switch (kind) {
            case JobKind::Read:
                job = new QKeychain::ReadPasswordJob(service);
                break;
            case JobKind::Write: {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setTextData(QString::fromStdString(value));
                job = write;
                break;
            }
            case JobKind::Delete:
                job = new QKeychain::DeletePasswordJob(service);
                break;
            }
            job->setAutoDelete(true);
            // Never store secrets in a plain-text file when the store is missing.
            job->setInsecureFallback(false);
            job->setKey(QString::fromStdString(key));
            QObject::connect(job, &QKeychain::Job::finished, job, [job, on_done] {
                JobOutcome outcome{job->error(), job->errorString(), {}};
                if (const auto* read = qobject_cast<const QKeychain::ReadPasswordJob*>(job))
                    outcome.text = read->textData();
                on_done(outcome);
            });
            job->start();
        },
        Qt::QueuedConnection);
}

// Runs one job and waits for its answer without an event loop; std::nullopt when none came
// within the time-out (the job is then left to finish on its own).
std::optional<JobOutcome> run_job(const QString& service, JobKind kind, const std::string& key,
                                  const std::string& value, int timeout_ms) {
    if (!QCoreApplication::instance())
        throw CredentialStoreError("the credential store needs a running application");
    struct Shared {
        QMutex mutex;
        JobOutcome outcome;
        QSemaphore done;
    };
    auto shared = std::make_shared<Shared>();
    start_job(service, kind, key, value, [shared](const JobOutcome& outcome) {
        {
            QMutexLocker lock(&shared->mutex);
            shared->outcome = outcome;
        }
        shared->done.release();
    });
    if (!shared->done.tryAcquire(1, timeout_ms))
        return std::nullopt;
    QMutexLocker lock(&shared->mutex);
    return shared->outcome;
}

[[noreturn]] void fail(const char* what, const JobOutcome& outcome) {
    throw CredentialStoreError(std::string(what) + ": " + outcome.error_string.toStdString());
}

std::string timeout_text(const char* what, int timeout_ms) {
    return std::string(what) + ": no answer within " + std::to_string(timeout_ms) + " ms";
}

[[noreturn]] void fail_timeout(const char* what, int timeout_ms) {
    throw CredentialStoreError(timeout_text(what, timeout_ms));
}

constexpr char kReadFailed[] = "Reading from the credential store failed";

std::unique_ptr<CredentialStore>& store_slot() {
    static std::unique_ptr<CredentialStore> store;
    return store;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeout_ms)
    : service_(std::move(service)), timeout_ms_(timeout_ms) {}

void CredentialStore::read_async(const std::string& key, QObject* context,
                                 std::function<void(const SecretRead&)> done) {
    QTimer::singleShot(0, context, [this, key, done = std::move(done)] {
        SecretRead answer;
        try {
            answer.value = read(key);
        } catch (const CredentialStoreError& e) {
            answer.error = QString::fromUtf8(e.what());
        }
        done(answer);
    });
}

std::optional<std::string> KeychainCredentialStore::read(const std::string& key) {
    const auto outcome = run_job(service_, JobKind::Read, key, {}, timeout_ms_);
    if (!outcome)
        fail_timeout(kReadFailed, timeout_ms_);
    if (outcome->error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (outcome->error != QKeychain::NoError)
        fail(kReadFailed, *outcome);
    return outcome->text.toStdString();
}

void KeychainCredentialStore::read_async(const std::string& key, QObject* context,
                                         std::function<void(const SecretRead&)> done) {
    // Taken here, on the calling thread, and only ever read there.
    const QPointer<QObject> guard(context);
    // The first of the answer and the time-out is given; the other finds `done` gone.
    auto pending = std::make_shared<std::function<void(const SecretRead&)>>(std::move(done));
    auto give = [guard, pending](const SecretRead& answer) {
        if (!*pending)
            return;
        const auto done = std::exchange(*pending, nullptr);
        if (guard)
            done(answer);
    };
    const QString timeout = QString::fromStdString(timeout_text(kReadFailed, timeout_ms_));
    QTimer::singleShot(timeout_ms_, answer_relay(), [give, timeout] { give({std::nullopt, timeout}); });
    start_job(service_, JobKind::Read, key, {}, [give](const JobOutcome& outcome) {
        SecretRead answer;
        if (outcome.error == QKeychain::NoError)
            answer.value = outcome.text.toStdString();
        else if (outcome.error != QKeychain::EntryNotFound)
            answer.error = QString::fromUtf8(kReadFailed) + QStringLiteral(": ") + outcome.error_string;
        // Back to the thread that asked.
        QMetaObject::invokeMethod(
            answer_relay(), [give, answer] { give(answer); }, Qt::QueuedConnection);
    });
}

void KeychainCredentialStore::write(const std::string& key, const std::string& value) {
    const char* what = "Writing to the credential store failed";
    const auto outcome = run_job(service_, JobKind::Write, key, value, timeout_ms_);
    if (!outcome)
        fail_timeout(what, timeout_ms_);
    if (outcome->error != QKeychain::NoError)
        fail(what, *outcome);
}

void KeychainCredentialStore::remove(const std::string& key) {
    const char* what = "Deleting from the credential store failed";
    const auto outcome = run_job(service_, JobKind::Delete, key, {}, timeout_ms_);
    if (!outcome)
        fail_timeout(what, timeout_ms_);
    if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound)
        fail(what, *outcome);
}

std::optional<std::string> MemoryCredentialStore::read(const std::string& key) {
    if (!available)
        throw CredentialStoreError("Reading from the credential store failed: store unavailable");
    const auto it = items.find(key);
    if (it == items.end())
        return std::nullopt;
    return it->second;
}

void MemoryCredentialStore::read_async(const std::string& key, QObject* context,
                                       std::function<void(const SecretRead&)> done) {
    // Read when the answer is given, as a slow keyring would.
    QTimer::singleShot(read_delay_ms, context, [this, key, done = std::move(done)] {
        SecretRead answer;
        try {
            answer.value = read(key);
        } catch (const CredentialStoreError& e) {
            answer.error = QString::fromUtf8(e.what());
        }
        done(answer);
    });
}

void MemoryCredentialStore::write(const std::string& key, const std::string& value) {
    if (!available)
        throw CredentialStoreError("Writing to the credential store failed: store unavailable");
    items[key] = value;
}

void MemoryCredentialStore::remove(const std::string& key) {
    if (!available)
        throw CredentialStoreError("Deleting from the credential store failed: store unavailable");
    items.erase(key);
}

CredentialStore& credential_store() {
    auto& store = store_slot();
    if (!store)
        store = std::make_unique<KeychainCredentialStore>();
    return *store;
}

void set_credential_store(std::unique_ptr<CredentialStore> store) { store_slot() = std::move(store); }

}  // namespace folvane
