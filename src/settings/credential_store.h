#pragma once
// The platform's credential store for the secret fields of upload servers: the macOS Keychain or
// the Secret Service on Linux, through QtKeychain.  Items live under one service name ("Folvane")
// and are addressed by a key string chosen by the settings store.
//
// Every call is synchronous for its caller but never blocks without bound: the keychain job runs
// in a local event loop with a time-out (a keyring that waits for a password prompt nobody
// answers must not freeze the program).  The insecure plain-text fallback of QtKeychain stays off.

#include <QString>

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

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The item's value, or std::nullopt when the store has no such item.
    virtual std::optional<std::string> read(const std::string& key) = 0;
    virtual void write(const std::string& key, const std::string& value) = 0;
    // Removing an item that does not exist is no error.
    virtual void remove(const std::string& key) = 0;
};

// QtKeychain: one item per key under `service`.
class KeychainCredentialStore : public CredentialStore {
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 5000;
    explicit KeychainCredentialStore(QString service = QStringLiteral("Folvane"), int timeout_ms = DEFAULT_TIMEOUT_MS);
    std::optional<std::string> read(const std::string& key) override;
    void write(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

private:
    QString service_;
    int timeout_ms_;
};

// An in-memory store for unit tests; `available = false` makes every call fail as an unreachable
// store does.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> read(const std::string& key) override;
    void write(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

    std::map<std::string, std::string> items;
    bool available = true;
};

// The store the settings use: a KeychainCredentialStore for service "Folvane" unless replaced.
CredentialStore& credential_store();
// Replaces it (tests); nullptr restores the default.
void set_credential_store(std::unique_ptr<CredentialStore> store);

}  // namespace folvane
