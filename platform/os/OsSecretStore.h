#pragma once
// The protected secret store for remembered passwords.
//
// A secret is encrypted (AES-256-GCM) with a random per-user key; that key
// lives only in the desktop's protected store (the Secret Service, through
// QtKeychain) and in this process's memory. The protected form is text,
// "prot1:" + base64(nonce | ciphertext | tag), so it can sit in a settings
// file. When no protected store answers, nothing can be protected: callers
// must then not remember the secret at all. There is no built-in or derived
// key and no clear-text fallback.
//
// Tests use MemoryKeyStore (setSecretProtector with a protector over it).

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace os {

// Holder of the per-user protection key.
class KeyStore {
public:
    virtual ~KeyStore();
    // The 32-byte key, created and stored on first use. False when no
    // protected store answers (the caller then protects nothing).
    virtual bool obtainKey(QByteArray* key) = 0;
    // The key only when one was stored before: reading back never creates
    // one (nor asks the desktop to make a keyring for it).
    virtual bool existingKey(QByteArray* key) = 0;
    // Runs `ready` in context's thread once obtainKey/existingKey answer
    // there without waiting (at once, here, when they already do); never
    // when context goes first. A store that looks its key up somewhere
    // starts that look-up now.
    virtual void whenAnswered(QObject* context, std::function<void()> ready);
};

class SecretProtector {
public:
    explicit SecretProtector(KeyStore* store); // not owned
    static bool isProtectedForm(const QByteArray& value);
    // False, with out empty, when there is no key to protect with.
    bool protect(const QByteArray& plain, QByteArray* protectedForm);
    // False for a value that is not in protected form, damaged, made with
    // another key, or when there is no key.
    bool unprotect(const QByteArray& protectedForm, QByteArray* plain);
    KeyStore* keyStore() const { return m_store; }
    // KeyStore::whenAnswered of the store (at once without one).
    void whenReady(QObject* context, std::function<void()> ready);

private:
    KeyStore* m_store;
};

// Key kept in the desktop's Secret Service (service and entry name given).
// Nothing asks the keyring until a kept secret is needed: the first call of
// obtainKey, existingKey or whenAnswered starts the look-up. Its answer (key
// or "no store") is kept for the process, so a missing keyring costs one
// round trip and one prompt at most. The look-up is driven by the
// application's event loop; no lock is held while it runs.
class KeychainKeyStore : public KeyStore {
public:
    KeychainKeyStore(const QString& service, const QString& entry);
    ~KeychainKeyStore() override;
    KeychainKeyStore(const KeychainKeyStore&) = delete;
    KeychainKeyStore& operator=(const KeychainKeyStore&) = delete;

    // Starts the look-up without waiting for it (from any thread). It only
    // reads: a missing key is made when something is first protected.
    void prefetch();
    // Other threads wait for the look-up's answer (and, for a missing key,
    // its making) at most the wait limit. The application's thread never
    // waits: it takes the answer when there is one, else gets none (it asks
    // through whenAnswered first); a missing key it needs is made at once
    // and stored in the background. An unanswered call protects nothing.
    bool obtainKey(QByteArray* key) override;
    bool existingKey(QByteArray* key) override;
    // Starts the look-up; `ready` runs once it has answered, or after the
    // wait limit when it has not (the calls then answer "no key").
    void whenAnswered(QObject* context, std::function<void()> ready) override;
    // Long enough for the user to answer an unlock prompt.
    void setWaitLimitMs(int ms);

    // Shared with the look-up in flight (which may outlive the store).
    struct State;

private:
    bool answer(bool makeIfMissing, QByteArray* key);
    bool answerWithoutWaiting(bool makeIfMissing, QByteArray* key);

    std::shared_ptr<State> d;
    int m_waitLimitMs = 120000;
};

// Key kept in memory only; "available" false behaves like a desktop without
// a keyring.
class MemoryKeyStore : public KeyStore {
public:
    explicit MemoryKeyStore(bool available = true);
    void setAvailable(bool available);
    bool obtainKey(QByteArray* key) override;
    bool existingKey(QByteArray* key) override;
    // Forget the key (as if the keyring entry was deleted).
    void reset();

private:
    QMutex m_lock;
    bool m_available;
    QByteArray m_key;
};

// The protector in use: the Secret Service one, unless a test asked for an
// in-memory one. Making it asks nothing of the keyring.
SecretProtector* secretProtector();
// Test seam: use protector (not owned); nullptr goes back to the default.
void setSecretProtector(SecretProtector* protector);
// Test seam: how many look-ups of the keyring this process has started.
int keyringLookupsStarted();
// Test seam: the default becomes a process-wide in-memory key store, so a
// test never touches the real keyring. Call before the first secret is used.
void useInMemoryKeyStoreForTests();

// 32 random bytes from the system's generator (empty on failure).
QByteArray randomKey();

} // namespace os
