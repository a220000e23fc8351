#pragma once
// The platform's credential store for the secret fields of upload servers: the macOS Keychain or
// the Secret Service on Linux, through QtKeychain.  Items live under one service name ("Folvane")
// and are addressed by a key string chosen by the settings store.
//
// Two ways in:
//  - read_async(), write_async() and remove_async() answer through the event loop (QtKeychain's
//    own signals): nothing waits.  Everything the GUI does goes this way (the upload job, the
//    settings dialogs' loads and saves);
//  - read(), write() and remove() give their answer before they return: the keychain job runs in
//    a local event loop.  For tests only: the program itself never waits.
// Neither waits without bound: a keyring that waits for a password prompt nobody answers fails
// the call after the time-out.  The insecure plain-text fallback of QtKeychain stays off.
// QtKeychain's job queue is not thread-safe: every call is made on the GUI thread.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace folvane {

// The store could not be reached or refused the operation.  The message never holds a secret.
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an asynchronous read found: the value (std::nullopt when the store has no such item), or
// why the store could not give it ("" when it could).  Never holds a secret in `error`.
struct SecretRead {
    std::optional<std::string> value;
    QString error;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The item's value, or std::nullopt when the store has no such item.
    virtual std::optional<std::string> read(const std::string& key) = 0;
    // Starts reading the item and returns at once.  Call on a thread with an event loop (the GUI
    // thread).  `done` runs there later, exactly once, never before read_async() returned, and
    // not at all when `context` is destroyed first.
    virtual void read_async(const std::string& key, QObject* context, std::function<void(const SecretRead&)> done);
    virtual void write(const std::string& key, const std::string& value) = 0;
    // Removing an item that does not exist is no error.
    virtual void remove(const std::string& key) = 0;
    // Start writing (removing) the item and return at once; `done` gets "" on success or why
    // the store failed (never a secret), under the same rules as read_async().
    virtual void write_async(const std::string& key, const std::string& value, QObject* context,
                             std::function<void(const QString& error)> done);
    virtual void remove_async(const std::string& key, QObject* context, std::function<void(const QString& error)> done);
};

// QtKeychain: one item per key under `service`.
class KeychainCredentialStore : public CredentialStore {
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    explicit KeychainCredentialStore(QString service = QStringLiteral("Folvane"), int timeout_ms = kDefaultTimeoutMs);
    std::optional<std::string> read(const std::string& key) override;
    void read_async(const std::string& key, QObject* context, std::function<void(const SecretRead&)> done) override;
    void write(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    void write_async(const std::string& key, const std::string& value, QObject* context,
                     std::function<void(const QString& error)> done) override;
    void remove_async(const std::string& key, QObject* context,
                      std::function<void(const QString& error)> done) override;

private:
    QString service_;
    int timeout_ms_;
};

// An in-memory store for unit tests; `available = false` makes every call fail as an unreachable
// store does.  Asynchronous reads answer after `read_delay_ms`, writes and removals after
// `write_delay_ms` (a slow keyring); `available` is looked at when the answer is given.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> read(const std::string& key) override;
    void read_async(const std::string& key, QObject* context, std::function<void(const SecretRead&)> done) override;
    void write(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    void write_async(const std::string& key, const std::string& value, QObject* context,
                     std::function<void(const QString& error)> done) override;
    void remove_async(const std::string& key, QObject* context,
                      std::function<void(const QString& error)> done) override;

    std::map<std::string, std::string> items;
    bool available = true;
    int read_delay_ms = 0;
    int write_delay_ms = 0;
};

// The store the settings use: a KeychainCredentialStore for service "Folvane" unless replaced.
CredentialStore& credential_store();
// Replaces it (tests); nullptr restores the default.
void set_credential_store(std::unique_ptr<CredentialStore> store);

}  // namespace folvane
