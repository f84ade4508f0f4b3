#include "OsSecretStore.h"

#include "AsyncTask.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <qt5keychain/keychain.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace os {

namespace {
const QByteArray kPrefix = QByteArrayLiteral("prot1:");
const int kKeyLen = 32;
const int kNonceLen = 12;
const int kTagLen = 16;
}

KeyStore::~KeyStore() = default;

void KeyStore::whenAnswered(QObject*, std::function<void()> ready)
{
    ready();
}

QByteArray randomKey()
{
    QByteArray key(kKeyLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLen) != 1)
        return QByteArray();
    return key;
}

// ---------------------------------------------------------------- protector

SecretProtector::SecretProtector(KeyStore* store) : m_store(store) {}

void SecretProtector::whenReady(QObject* context, std::function<void()> ready)
{
    if (m_store)
        m_store->whenAnswered(context, std::move(ready));
    else
        ready();
}

bool SecretProtector::isProtectedForm(const QByteArray& value)
{
    return value.startsWith(kPrefix);
}

bool SecretProtector::protect(const QByteArray& plain, QByteArray* protectedForm)
{
    protectedForm->clear();
    QByteArray key;
    if (!m_store || !m_store->obtainKey(&key) || key.size() != kKeyLen)
        return false;
    QByteArray nonce(kNonceLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceLen) != 1)
        return false;
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(kTagLen, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx
        && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_EncryptInit_ex(ctx, nullptr, nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char*>(plain.constData()),
                             plain.size()) == 1;
    int fin = 0;
    ok = ok && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + len, &fin) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    key.fill('\0');
    if (!ok)
        return false;
    *protectedForm = kPrefix + (nonce + cipher + tag).toBase64();
    return true;
}

bool SecretProtector::unprotect(const QByteArray& protectedForm, QByteArray* plain)
{
    plain->clear();
    if (!isProtectedForm(protectedForm))
        return false;
    const QByteArray raw = QByteArray::fromBase64(protectedForm.mid(kPrefix.size()));
    if (raw.size() < kNonceLen + kTagLen)
        return false;
    QByteArray key;
    if (!m_store || !m_store->existingKey(&key) || key.size() != kKeyLen)
        return false;
    const QByteArray nonce = raw.left(kNonceLen);
    const QByteArray cipher = raw.mid(kNonceLen, raw.size() - kNonceLen - kTagLen);
    QByteArray tag = raw.right(kTagLen);
    QByteArray out(cipher.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    const bool ok = ctx
        && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_DecryptInit_ex(ctx, nullptr, nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                             reinterpret_cast<const unsigned char*>(cipher.constData()),
                             cipher.size()) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    key.fill('\0');
    if (!ok) {
        out.fill('\0');
        return false;
    }
    out.truncate(len + fin);
    *plain = out;
    return true;
}

// ---------------------------------------------------------------- keychain

// The look-up runs as keychain jobs in the application's thread, driven by
// its event loop; the answer lands here. The state is shared with the jobs
// in flight, so a store that goes first leaves them nothing to write into.
// The lock guards only these fields and is never held while anything waits.
struct KeychainKeyStore::State {
    QString service;
    QString entry;
    QMutex lock;
    QWaitCondition answered;
    enum Phase { NotAsked, Asking, Answered } phase = NotAsked;
    bool available = false;
    // The store answered that it holds no key yet; one is written only when
    // something is to be protected.
    bool missing = false;
    QByteArray key;
    // The bus connection made off the application's thread (touched only
    // in that thread).
    AsyncHandle connecting;
    // Who asked through whenAnswered while the look-up ran: told (in their
    // context's thread) when it answers.
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> ready;
    };
    std::vector<Waiter> waiting;

    ~State() { key.fill('\0'); }
};

namespace {

using StatePtr = std::shared_ptr<KeychainKeyStore::State>;

// The look-up's answer: the key, none (empty), or that the store holds none
// yet (`missing`, so a caller that protects something makes one).
void setAnswer(const StatePtr& st, const QByteArray& key, bool missing = false)
{
    std::vector<KeychainKeyStore::State::Waiter> waiting;
    {
        QMutexLocker lock(&st->lock);
        st->phase = KeychainKeyStore::State::Answered;
        st->missing = missing;
        st->available = !key.isEmpty();
        st->key = key;
        st->answered.wakeAll();
        waiting.swap(st->waiting);
    }
    // Told outside the lock: what they run reads the answer.
    for (const auto& w : waiting) {
        if (w.context)
            QMetaObject::invokeMethod(w.context.data(), w.ready, Qt::QueuedConnection);
    }
}

// Stores `fresh` in the keyring; the answer is the key once stored, none
// when the keyring refuses it.
void writeKey(const StatePtr& st, const QByteArray& fresh)
{
    auto* write = new QKeychain::WritePasswordJob(st->service);
    write->setAutoDelete(true);
    write->setInsecureFallback(false);
    write->setKey(st->entry);
    write->setBinaryData(fresh);
    QObject::connect(write, &QKeychain::Job::finished, [st, fresh](QKeychain::Job* job) {
        setAnswer(st, job->error() == QKeychain::NoError ? fresh : QByteArray());
    });
    write->start();
}

void writeFreshKey(const StatePtr& st)
{
    const QByteArray fresh = randomKey();
    if (fresh.isEmpty()) {
        setAnswer(st, QByteArray());
        return;
    }
    writeKey(st, fresh);
}

// Starts the look-up; must run in the application's thread.
void startLookup(const StatePtr& st)
{
    auto* read = new QKeychain::ReadPasswordJob(st->service);
    read->setAutoDelete(true);
    read->setInsecureFallback(false);
    read->setKey(st->entry);
    QObject::connect(read, &QKeychain::Job::finished, [st](QKeychain::Job* job) {
        auto* r = static_cast<QKeychain::ReadPasswordJob*>(job);
        if (r->error() == QKeychain::NoError && r->binaryData().size() == kKeyLen)
            setAnswer(st, r->binaryData());
        else if (r->error() == QKeychain::EntryNotFound)
            setAnswer(st, QByteArray(), true);
        else
            // Any other answer (no backend, access denied, a damaged entry):
            // no protection for this run.
            setAnswer(st, QByteArray());
    });
    read->start();
}

} // namespace

KeychainKeyStore::KeychainKeyStore(const QString& service, const QString& entry) : d(std::make_shared<State>())
{
    d->service = service;
    d->entry = entry;
}

KeychainKeyStore::~KeychainKeyStore() = default;

void KeychainKeyStore::setWaitLimitMs(int ms)
{
    m_waitLimitMs = ms;
}

namespace {
QAtomicInt g_lookupsStarted;
}

int keyringLookupsStarted()
{
    return g_lookupsStarted.loadRelaxed();
}

void KeychainKeyStore::prefetch()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    {
        QMutexLocker lock(&d->lock);
        if (d->phase != State::NotAsked)
            return;
        d->phase = State::Asking;
    }
    g_lookupsStarted.fetchAndAddRelaxed(1);
    // The keyring is reached over the session bus, and connecting to a bus
    // waits for the bus's greeting: that is done once, off the application's
    // thread; the look-up itself then starts from its event loop.
    StatePtr st = d;
    auto connect = [st, app] {
        st->connecting = Async::run(app, [](const StopToken&) { QDBusConnection::sessionBus(); },
                                    [st] { startLookup(st); });
    };
    if (QThread::currentThread() == app->thread())
        connect();
    else
        QMetaObject::invokeMethod(app, connect, Qt::QueuedConnection);
}

namespace {
// Waits, with `lock` held on entry and exit, until the state is answered or
// the deadline passes. Never on the application's thread: the answer comes
// from that thread's event loop.
void waitForAnswer(const StatePtr& st, QMutexLocker& lock, const QDeadlineTimer& deadline)
{
    while (st->phase != KeychainKeyStore::State::Answered && !deadline.hasExpired())
        st->answered.wait(&st->lock, deadline);
}
} // namespace

void KeychainKeyStore::whenAnswered(QObject* context, std::function<void()> ready)
{
    // Runs once, whichever comes first: the answer or the wait limit.
    auto pending = std::make_shared<std::function<void()>>(std::move(ready));
    auto once = [pending] {
        if (!*pending)
            return;
        const std::function<void()> run = std::move(*pending);
        *pending = nullptr;
        run();
    };
    prefetch();
    {
        QMutexLocker lock(&d->lock);
        if (d->phase != State::Answered && QCoreApplication::instance()) {
            d->waiting.push_back({QPointer<QObject>(context), once});
            lock.unlock();
            // A keyring that never answers (a bus that stays silent, an
            // unlock prompt left open) must not hold the caller for ever.
            QTimer::singleShot(m_waitLimitMs, context, once);
            return;
        }
    }
    once();
}

bool KeychainKeyStore::existingKey(QByteArray* key)
{
    return answer(false, key);
}

bool KeychainKeyStore::obtainKey(QByteArray* key)
{
    return answer(true, key);
}

bool KeychainKeyStore::answer(bool makeIfMissing, QByteArray* key)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    prefetch();
    if (QThread::currentThread() == app->thread())
        return answerWithoutWaiting(makeIfMissing, key);
    StatePtr st = d;
    const QDeadlineTimer deadline(m_waitLimitMs);
    QMutexLocker lock(&st->lock);
    waitForAnswer(st, lock, deadline);
    if (makeIfMissing && st->phase == State::Answered && st->missing) {
        // The first thing to protect: the key is made now, by one caller;
        // the others wait for the same answer. The keychain jobs start in
        // the application's thread.
        st->phase = State::Asking;
        st->missing = false;
        QMetaObject::invokeMethod(app, [st] { writeFreshKey(st); }, Qt::QueuedConnection);
        waitForAnswer(st, lock, deadline);
    }
    // Not answered in time: nothing protected by this call; a later answer
    // is still taken for the next one.
    if (st->phase != State::Answered || !st->available)
        return false;
    *key = st->key;
    return true;
}

bool KeychainKeyStore::answerWithoutWaiting(bool makeIfMissing, QByteArray* key)
{
    StatePtr st = d;
    QMutexLocker lock(&st->lock);
    // The look-up (started by this call, or by an earlier need) has not
    // answered yet: nothing is protected or read back by this call; callers
    // on this thread ask through whenAnswered first.
    if (st->phase != State::Answered)
        return false;
    if (makeIfMissing && st->missing) {
        // The first thing to protect and no key stored yet: a fresh key
        // serves at once and is stored in the background. Should the keyring
        // refuse it, later calls get no key, and what it protected meanwhile
        // cannot be read back in another run: as if it was never kept.
        const QByteArray fresh = randomKey();
        if (fresh.isEmpty())
            return false;
        st->missing = false;
        st->available = true;
        st->key = fresh;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [st, fresh] { writeKey(st, fresh); },
                                  Qt::QueuedConnection);
    }
    if (!st->available)
        return false;
    *key = st->key;
    return true;
}

// ---------------------------------------------------------------- memory

MemoryKeyStore::MemoryKeyStore(bool available) : m_available(available) {}

void MemoryKeyStore::setAvailable(bool available)
{
    QMutexLocker lock(&m_lock);
    m_available = available;
}

bool MemoryKeyStore::obtainKey(QByteArray* key)
{
    QMutexLocker lock(&m_lock);
    if (!m_available)
        return false;
    if (m_key.isEmpty())
        m_key = randomKey();
    *key = m_key;
    return !m_key.isEmpty();
}

bool MemoryKeyStore::existingKey(QByteArray* key)
{
    QMutexLocker lock(&m_lock);
    if (!m_available || m_key.isEmpty())
        return false;
    *key = m_key;
    return true;
}

void MemoryKeyStore::reset()
{
    QMutexLocker lock(&m_lock);
    m_key.clear();
}

// ---------------------------------------------------------------- default

namespace {

QAtomicPointer<SecretProtector> g_override;
QAtomicPointer<SecretProtector> g_memoryDefault;

SecretProtector* defaultProtector()
{
    static SecretProtector* p = [] {
        QString service = QCoreApplication::applicationName();
        if (service.isEmpty())
            service = QStringLiteral("kalderon");
        return new SecretProtector(new KeychainKeyStore(service, QStringLiteral("password-protection-key")));
    }();
    return p;
}

} // namespace

SecretProtector* secretProtector()
{
    SecretProtector* p = g_override.loadAcquire();
    if (!p)
        p = g_memoryDefault.loadAcquire();
    return p ? p : defaultProtector();
}

void useInMemoryKeyStoreForTests()
{
    static SecretProtector memory(new MemoryKeyStore(true));
    g_memoryDefault.storeRelease(&memory);
}

void setSecretProtector(SecretProtector* protector)
{
    g_override.storeRelease(protector);
}

} // namespace os
