#pragma once
// The backup key bag of an encrypted backup (Manifest.plist "BackupKeyBag"):
// a TLV blob (4-byte tag, 4-byte big-endian length, value). Unlocking it with
// the backup password yields the protection-class keys that unwrap the keys
// of Manifest.db and of every file.

#include <QByteArray>
#include <QMap>

class BackupKeyBag
{
public:
    enum class UnlockResult {
        Ok,
        WrongPassword,  // an unwrap integrity check failed: certain
        Damaged,        // the key bag cannot be used (not parsed, keys missing)
        Refused,        // iteration counts far beyond what iOS uses
    };

    // Iteration limits: iOS uses 10,000,000 (DPIC) and 10,000 (ITER); a
    // larger count only serves to hang whoever opens the backup.
    static constexpr quint32 kMaxDpic = 20000000;
    static constexpr quint32 kMaxIter = 1000000;

    struct ClassKey {
        quint32 protectionClass = 0;
        quint32 wrap = 0;
        quint32 keyType = 0;
        QByteArray uuid;
        QByteArray wrappedKey;  // WPKY
    };

    // Parses the blob; false when it is not a usable key bag.
    bool parse(const QByteArray& blob);
    bool isValid() const { return m_valid; }

    quint32 type() const { return m_type; }
    quint32 version() const { return m_version; }
    QByteArray uuid() const { return m_uuid; }
    QByteArray salt() const { return m_salt; }
    quint32 iterations() const { return m_iter; }
    QByteArray dpsl() const { return m_dpsl; }
    quint32 dpic() const { return m_dpic; }
    bool hasDoubleProtection() const { return m_hasDpic; }
    const QList<ClassKey>& classKeys() const { return m_classKeys; }

    // Derives the passcode key and unwraps every passcode-wrapped class key.
    // On Ok, classKeys receives protection class -> 32-byte key. The password
    // is taken as UTF-8 bytes.
    UnlockResult unlock(const QByteArray& password, QMap<quint32, QByteArray>* classKeys) const;

    // Unwraps with already derived class keys: 4-byte little-endian class
    // followed by the wrapped key (Manifest.plist "ManifestKey", a file's
    // "EncryptionKey"). Empty when the class is unknown or the unwrap fails.
    static QByteArray unwrapWithClass(const QMap<quint32, QByteArray>& classKeys, const QByteArray& classAndKey,
                                      quint32 overrideClass = 0);

private:
    bool m_valid = false;
    quint32 m_version = 0;
    quint32 m_type = 0;
    QByteArray m_uuid;
    QByteArray m_salt;
    quint32 m_iter = 0;
    QByteArray m_dpsl;
    quint32 m_dpic = 0;
    bool m_hasDpic = false;
    QList<ClassKey> m_classKeys;
};
