#include "OsSecretStore.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace os {

namespace {
const QByteArray kPrefix = QByteArrayLiteral("prot1:");
const int kKeyLen = 32;
const int kNonceLen = 12;
const int kTagLen = 16;
}

KeyStore::~KeyStore() = default;

QByteArray randomKey()
{
    QByteArray key(kKeyLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLen) != 1)
        return QByteArray();
    return key;
}

// ---------------------------------------------------------------- protector

SecretProtector::SecretProtector(KeyStore* store) : m_store(store) {}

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
    if (!m_store || !m_store->obtainKey(&key) || key.size() != kKeyLen)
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

struct KeychainKeyStore::Private {
    QString service;
    QString entry;
    QMutex lock;
    bool asked = false;
    bool available = false;
    QByteArray key;
};

KeychainKeyStore::KeychainKeyStore(const QString& service, const QString& entry) : d(new Private)
{
    d->service = service;
    d->entry = entry;
}

KeychainKeyStore::~KeychainKeyStore()
{
    d->key.fill('\0');
    delete d;
}

namespace {

// Runs a keychain job to its end. A locked keyring may show an unlock
// prompt, so the wait is long, but bounded.
bool runJob(QKeychain::Job* job)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

} // namespace

bool KeychainKeyStore::obtainKey(QByteArray* key)
{
    QMutexLocker lock(&d->lock);
    if (!d->asked) {
        d->asked = true;
        if (!QCoreApplication::instance())
            return false;
        QKeychain::ReadPasswordJob read(d->service);
        read.setAutoDelete(false);
        read.setInsecureFallback(false);
        read.setKey(d->entry);
        if (runJob(&read)) {
            if (read.error() == QKeychain::NoError && read.binaryData().size() == kKeyLen) {
                d->key = read.binaryData();
                d->available = true;
            } else if (read.error() == QKeychain::EntryNotFound) {
                const QByteArray fresh = randomKey();
                QKeychain::WritePasswordJob write(d->service);
                write.setAutoDelete(false);
                write.setInsecureFallback(false);
                write.setKey(d->entry);
                write.setBinaryData(fresh);
                if (!fresh.isEmpty() && runJob(&write) && write.error() == QKeychain::NoError) {
                    d->key = fresh;
                    d->available = true;
                }
            }
            // Any other answer (no backend, access denied, a damaged entry):
            // no protection for this run.
        }
    }
    if (!d->available)
        return false;
    *key = d->key;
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
