#include "settings/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace folvane {

namespace {

// Runs `job` (already configured) to its end or until the time-out.  Returns true when the job
// finished; its error() then tells how.  On a time-out the job is left to finish (and delete
// itself) on its own.
bool run_job(QKeychain::Job* job, int timeout_ms) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
    job->start();
    // User input waits while the store answers, so no window is used half-way through a load
    // or save; painting goes on.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

template <class J>
J* make_job(const QString& service, const std::string& key) {
    if (!QCoreApplication::instance())
        throw CredentialStoreError("the credential store needs a running application");
    auto* job = new J(service);
    job->setAutoDelete(true);
    // Never store secrets in a plain-text file when the store is missing.
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    return job;
}

[[noreturn]] void fail(const char* what, const QKeychain::Job* job) {
    throw CredentialStoreError(std::string(what) + ": " + job->errorString().toStdString());
}

[[noreturn]] void fail_timeout(const char* what, int timeout_ms) {
    throw CredentialStoreError(std::string(what) + ": no answer within " + std::to_string(timeout_ms) + " ms");
}

std::unique_ptr<CredentialStore>& store_slot() {
    static std::unique_ptr<CredentialStore> store;
    return store;
}

}  // namespace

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

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeout_ms)
    : service_(std::move(service)), timeout_ms_(timeout_ms) {}

std::optional<std::string> KeychainCredentialStore::read(const std::string& key) {
    auto* job = make_job<QKeychain::ReadPasswordJob>(service_, key);
    if (!run_job(job, timeout_ms_))
        fail_timeout("Reading from the credential store failed", timeout_ms_);
    if (job->error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("Reading from the credential store failed", job);
    return job->textData().toStdString();
}

void KeychainCredentialStore::read_async(const std::string& key, QObject* context,
                                         std::function<void(const SecretRead&)> done) {
    const char* what = "Reading from the credential store failed";
    // The first of the job's answer and the time-out is given; the other finds `done` gone.
    auto pending = std::make_shared<std::function<void(const SecretRead&)>>(std::move(done));
    auto give = [pending](const SecretRead& answer) {
        if (*pending)
            std::exchange(*pending, nullptr)(answer);
    };
    QKeychain::ReadPasswordJob* job = nullptr;
    try {
        job = make_job<QKeychain::ReadPasswordJob>(service_, key);
    } catch (const CredentialStoreError& e) {
        QTimer::singleShot(0, context, [give, error = QString::fromUtf8(e.what())] { give({std::nullopt, error}); });
        return;
    }
    QObject::connect(job, &QKeychain::Job::finished, context, [give, job, what] {
        SecretRead answer;
        if (job->error() == QKeychain::NoError)
            answer.value = job->textData().toStdString();
        else if (job->error() != QKeychain::EntryNotFound)
            answer.error = QString::fromUtf8(what) + QStringLiteral(": ") + job->errorString();
        give(answer);
    });
    const QString timeout = QString::fromUtf8(what) + QStringLiteral(": no answer within %1 ms").arg(timeout_ms_);
    QTimer::singleShot(timeout_ms_, context, [give, timeout] { give({std::nullopt, timeout}); });
    // Started from the event loop: the answer never comes before read_async() returned.
    QTimer::singleShot(0, job, [job] { job->start(); });
}

void KeychainCredentialStore::write(const std::string& key, const std::string& value) {
    auto* job = make_job<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(QString::fromStdString(value));
    if (!run_job(job, timeout_ms_))
        fail_timeout("Writing to the credential store failed", timeout_ms_);
    if (job->error() != QKeychain::NoError)
        fail("Writing to the credential store failed", job);
}

void KeychainCredentialStore::remove(const std::string& key) {
    auto* job = make_job<QKeychain::DeletePasswordJob>(service_, key);
    if (!run_job(job, timeout_ms_))
        fail_timeout("Deleting from the credential store failed", timeout_ms_);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("Deleting from the credential store failed", job);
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
