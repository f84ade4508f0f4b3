/*
 * Turns a key bag blob into class keys and uses them to open wrapped keys. parse() fills the
 * object and must succeed before unlock(), which derives a passcode key from the password and
 * unwraps the class keys into a map. unwrapWithClass() needs no object: it takes that map and a
 * key prefixed with its class number.
 */
#include "BackupKeyBag.h"

#include "BackupCrypto.h"

#include <QtEndian>

namespace {

// Reads four bytes without checking the length, so callers test for a 4-byte value first.
quint32 be32(const QByteArray& v)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(v.constData()));
}

} // namespace

// Starts from a fresh object, so nothing survives from an earlier parse. After a failure some
// fields may be filled, but m_valid stays false and unlock() answers Damaged.
bool BackupKeyBag::parse(const QByteArray& blob)
{
    *this = BackupKeyBag();
    const int n = blob.size();
    int pos = 0;
    bool inClasses = false;
    bool haveSalt = false, haveIter = false;
    ClassKey current;
    bool haveCurrent = false;
    // Stores the class key being collected, if there is one. The first class UUID finds none, so
    // nothing is appended for the header.
    auto flush = [&]() {
        if (haveCurrent)
            m_classKeys.append(current);
        current = ClassKey();
        haveCurrent = false;
    };
    while (pos < n) {
        if (n - pos < 8)
            return false;
        const QByteArray tag = blob.mid(pos, 4);
        const quint32 len = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(blob.constData() + pos + 4));
        pos += 8;
        // Compared unsigned, before the cast to int: a length such as 0xFFFFFFFF is rejected here
        // instead of turning negative and moving pos backwards.
        if (len > quint32(n - pos))
            return false;
        const QByteArray value = blob.mid(pos, int(len));
        pos += int(len);
        const bool isInt = value.size() == 4;

        if (tag == "UUID") {
            if (m_uuid.isEmpty() && !inClasses) {
                m_uuid = value;
            } else {
                // Each class key opens with its own UUID.
                inClasses = true;
                flush();
                current.uuid = value;
                haveCurrent = true;
            }
            continue;
        }
        // Once the class list has begun, header tags such as SALT or ITER no longer change the
        // bag; unknown tags are skipped.
        if (inClasses) {
            if (tag == "CLAS" && isInt)
                current.protectionClass = be32(value);
            else if (tag == "WRAP" && isInt)
                current.wrap = be32(value);
            else if (tag == "KTYP" && isInt)
                current.keyType = be32(value);
            else if (tag == "WPKY")
                current.wrappedKey = value;
            else if ((tag == "CLAS" || tag == "WRAP" || tag == "KTYP") && !isInt)
                return false;
            continue;
        }
        if (tag == "VERS" && isInt)
            m_version = be32(value);
        else if (tag == "TYPE" && isInt)
            m_type = be32(value);
        else if (tag == "SALT") {
            m_salt = value;
            haveSalt = true;
        } else if (tag == "ITER" && isInt) {
            m_iter = be32(value);
            haveIter = true;
        } else if (tag == "DPSL")
            m_dpsl = value;
        else if (tag == "DPIC" && isInt) {
            m_dpic = be32(value);
            m_hasDpic = true;
        } else if ((tag == "VERS" || tag == "TYPE" || tag == "ITER" || tag == "DPIC") && !isInt)
            return false;
    }
    // No UUID follows the last class key, so it is stored here.
    flush();
    if (!haveSalt || !haveIter || m_salt.isEmpty() || m_classKeys.isEmpty())
        return false;
    if (m_hasDpic && m_dpsl.isEmpty())
        return false;
    m_valid = true;
    return true;
}

BackupKeyBag::UnlockResult BackupKeyBag::unlock(const QByteArray& password, QMap<quint32, QByteArray>* classKeys) const
{
    if (!m_valid)
        return UnlockResult::Damaged;
    if (m_iter == 0 || (m_hasDpic && m_dpic == 0))
        return UnlockResult::Damaged;
    if (m_iter > kMaxIter || (m_hasDpic && m_dpic > kMaxDpic))
        return UnlockResult::Refused;

    // Checked before the costly derivation. A 32-byte key wraps to 40 bytes (8 more for the
    // integrity check), so with the length settled here, an empty unwrap below points to the
    // password. Bit 2 selects the entries: wrap 3 counts, wrap 1 does not.
    bool anyPasscodeKey = false;
    for (const ClassKey& ck : m_classKeys) {
        if ((ck.wrap & 2) == 0)
            continue;
        anyPasscodeKey = true;
        if (ck.wrappedKey.size() != 40)
            return UnlockResult::Damaged;
    }
    if (!anyPasscodeKey)
        return UnlockResult::Damaged;

    // With DPIC the password goes through SHA-256 rounds first, and that 32-byte result, not the
    // password, feeds the SHA-1 rounds.
    QByteArray first;
    if (m_hasDpic) {
        first = BackupCrypto::pbkdf2Sha256(password, m_dpsl, m_dpic, 32);
        if (first.isEmpty())
            return UnlockResult::Damaged;
    } else {
        first = password;
    }
    QByteArray passcodeKey = BackupCrypto::pbkdf2Sha1(first, m_salt, m_iter, 32);
    BackupCrypto::wipe(first);
    if (passcodeKey.isEmpty())
        return UnlockResult::Damaged;

    QMap<quint32, QByteArray> keys;
    UnlockResult result = UnlockResult::Ok;
    for (const ClassKey& ck : m_classKeys) {
        if ((ck.wrap & 2) == 0)
            continue;  // device-wrapped keys cannot be opened off the device
        QByteArray key = BackupCrypto::aesKeyUnwrap(passcodeKey, ck.wrappedKey);
        if (key.isEmpty()) {
            result = UnlockResult::WrongPassword;
            break;
        }
        // If two entries share a protection class, the later one replaces the earlier.
        keys.insert(ck.protectionClass, key);
    }
    BackupCrypto::wipe(passcodeKey);
    if (result != UnlockResult::Ok) {
        // Keys unwrapped before the failing one are wiped, and the caller's map is left as it was.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            BackupCrypto::wipe(it.value());
        return result;
    }
    if (classKeys)
        *classKeys = keys;
    return UnlockResult::Ok;
}

QByteArray BackupKeyBag::unwrapWithClass(const QMap<quint32, QByteArray>& classKeys, const QByteArray& classAndKey,
                                         quint32 overrideClass)
{
    // The smallest input is the 4-byte class plus a wrapped 16-byte key (24 bytes). The prefix
    // must be present even when overrideClass replaces its value, since mid(4) drops it either
    // way.
    if (classAndKey.size() < 4 + 24)
        return QByteArray();
    const quint32 cls = overrideClass
        ? overrideClass
        : qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(classAndKey.constData()));
    const auto it = classKeys.constFind(cls);
    if (it == classKeys.constEnd())
        return QByteArray();
    return BackupCrypto::aesKeyUnwrap(it.value(), classAndKey.mid(4));
}
