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

// Starts a job of type J for `key` from the event loop and gives `done` (in `context`) exactly
// once: what `answer(job)` makes of the finished job, or `failure(reason)` on a time-out or when
// no job can be made.  `setup` configures the job before it starts.
template <class J, class Answer, class Setup, class FromJob, class FromFailure>
void run_job_async(const QString& service, const std::string& key, int timeout_ms, const char* what, QObject* context,
                   std::function<void(const Answer&)> done, Setup setup, FromJob answer, FromFailure failure) {
    // The first of the job's answer and the time-out is given; the other finds `done` gone.
    auto pending = std::make_shared<std::function<void(const Answer&)>>(std::move(done));
    auto give = [pending](const Answer& result) {
        if (*pending)
            std::exchange(*pending, nullptr)(result);
    };
    J* job = nullptr;
    try {
        job = make_job<J>(service, key);
    } catch (const CredentialStoreError& e) {
        QTimer::singleShot(0, context, [give, failure, error = QString::fromUtf8(e.what())] { give(failure(error)); });
        return;
    }
    setup(job);
    QObject::connect(job, &QKeychain::Job::finished, context, [give, job, answer] { give(answer(job)); });
    const QString timeout = QString::fromUtf8(what) + QStringLiteral(": no answer within %1 ms").arg(timeout_ms);
    QTimer::singleShot(timeout_ms, context, [give, failure, timeout] { give(failure(timeout)); });
    // Started from the event loop: the answer never comes before the caller returned.
    QTimer::singleShot(0, job, [job] { job->start(); });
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

namespace {

// Runs the synchronous `call` later in `context` and gives `done` "" or the store's reason.
template <class Call>
void answer_later(int delay_ms, QObject* context, std::function<void(const QString&)> done, Call call) {
    QTimer::singleShot(delay_ms, context, [done = std::move(done), call = std::move(call)] {
        QString error;
        try {
            call();
        } catch (const CredentialStoreError& e) {
            error = QString::fromUtf8(e.what());
        }
        done(error);
    });
}

}  // namespace

void CredentialStore::write_async(const std::string& key, const std::string& value, QObject* context,
                                  std::function<void(const QString&)> done) {
    answer_later(0, context, std::move(done), [this, key, value] { write(key, value); });
}

void CredentialStore::remove_async(const std::string& key, QObject* context, std::function<void(const QString&)> done) {
    answer_later(0, context, std::move(done), [this, key] { remove(key); });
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
    run_job_async<QKeychain::ReadPasswordJob>(
        service_, key, timeout_ms_, what, context, std::move(done), [](QKeychain::ReadPasswordJob*) {},
        [what](const QKeychain::ReadPasswordJob* job) {
            SecretRead answer;
            if (job->error() == QKeychain::NoError)
                answer.value = job->textData().toStdString();
            else if (job->error() != QKeychain::EntryNotFound)
                answer.error = QString::fromUtf8(what) + QStringLiteral(": ") + job->errorString();
            return answer;
        },
        [](const QString& error) {
            return SecretRead{std::nullopt, error};
        });
}

void KeychainCredentialStore::write_async(const std::string& key, const std::string& value, QObject* context,
                                          std::function<void(const QString&)> done) {
    const char* what = "Writing to the credential store failed";
    run_job_async<QKeychain::WritePasswordJob>(
        service_, key, timeout_ms_, what, context, std::move(done),
        [text = QString::fromStdString(value)](QKeychain::WritePasswordJob* job) { job->setTextData(text); },
        [what](const QKeychain::WritePasswordJob* job) {
            return job->error() == QKeychain::NoError
                       ? QString()
                       : QString::fromUtf8(what) + QStringLiteral(": ") + job->errorString();
        },
        [](const QString& error) { return error; });
}

void KeychainCredentialStore::remove_async(const std::string& key, QObject* context,
                                           std::function<void(const QString&)> done) {
    const char* what = "Deleting from the credential store failed";
    run_job_async<QKeychain::DeletePasswordJob>(
        service_, key, timeout_ms_, what, context, std::move(done), [](QKeychain::DeletePasswordJob*) {},
        [what](const QKeychain::DeletePasswordJob* job) {
            return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound
                       ? QString()
                       : QString::fromUtf8(what) + QStringLiteral(": ") + job->errorString();
        },
        [](const QString& error) { return error; });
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

void MemoryCredentialStore::write_async(const std::string& key, const std::string& value, QObject* context,
                                        std::function<void(const QString&)> done) {
    answer_later(write_delay_ms, context, std::move(done), [this, key, value] { write(key, value); });
}

void MemoryCredentialStore::remove_async(const std::string& key, QObject* context,
                                         std::function<void(const QString&)> done) {
    answer_later(write_delay_ms, context, std::move(done), [this, key] { remove(key); });
}

CredentialStore& credential_store() {
    auto& store = store_slot();
    if (!store)
        store = std::make_unique<KeychainCredentialStore>();
    return *store;
}

void set_credential_store(std::unique_ptr<CredentialStore> store) { store_slot() = std::move(store); }

}  // namespace folvane
