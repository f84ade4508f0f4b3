// The sealed entry of a local backup file on its own: what is sealed opens
// to the same bytes at every chunk boundary, with and without deflate, and
// any change to the stored bytes, their order, their length or what they are
// bound to is refused before a byte of it goes out.
#include "SealedEntry.h"

#include <QtTest>

using namespace sealedentry;
Q_DECLARE_METATYPE(EntryOpener::Result)

namespace {

const QByteArray kKey(32, '\x5a');
const QByteArray kAad("digest|sealed/0");

// Bytes that deflate well (text) or not at all (random).
QByteArray content(qint64 size, bool random)
{
    QByteArray out;
    out.reserve(int(size));
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        if (random) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out.append(char(x));
        } else {
            out.append("the quick brown fox "[i % 20]);
        }
    }
    return out;
}

struct Sealed {
    QList<QByteArray> chunks;   // each: ciphertext | tag
    qint64 packed = 0;
};

Sealed seal(const QByteArray& plain, bool deflate, int piece)
{
    Sealed s;
    QByteArray scratch;
    EntrySealer sealer(kKey, kAad, deflate,
                       [&s](const char* data, int n) {
                           s.chunks << QByteArray(data, n);
                           return true;
                       },
                       scratch);
    if (sealer.start() != EntrySealer::Result::Ok)
        return Sealed();
    for (int at = 0;; at += piece) {
        const int n = qMin(piece, plain.size() - at);
        const bool eof = n <= 0;
        if (sealer.add(plain.constData() + qMax(0, at), eof ? 0 : n, eof) != EntrySealer::Result::Ok)
            return Sealed();
        if (eof)
            break;
    }
    s.packed = sealer.packed();
    return s;
}

// Opens chunks as a reader would; the bytes put out and the first result
// other than Ok.
EntryOpener::Result open(QList<QByteArray> chunks, bool deflated, qint64 size, const QByteArray& aad,
                         QByteArray* out)
{
    QByteArray scratch;
    EntryOpener opener(kKey, aad, deflated, size,
                       [out](const char* data, qint64 n) {
                           out->append(data, int(n));
                           return true;
                       },
                       scratch);
    EntryOpener::Result r = opener.start();
    for (int i = 0; r == EntryOpener::Result::Ok && i < chunks.size(); ++i) {
        if (chunks[i].size() < kTagLen)
            return EntryOpener::Result::Damaged;
        r = opener.chunk(chunks[i].data(), chunks[i].size() - kTagLen, i == chunks.size() - 1);
    }
    return r == EntryOpener::Result::Ok ? opener.finish() : r;
}

} // namespace

class TstSealedEntry : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void tampered_data();
    void tampered();
    void wholeEntry();
    void wrongPasswordKey();
};

void TstSealedEntry::roundTrip_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("deflate");
    QTest::addColumn<bool>("random");
    for (const qint64 size : {qint64(0), qint64(1), qint64(kChunk - 1), qint64(kChunk), qint64(kChunk + 1),
                              qint64(2 * kChunk + 5)}) {
        for (const bool deflate : {false, true}) {
            for (const bool random : {false, true}) {
                QTest::addRow("%lld bytes%s%s", size, deflate ? ", deflated" : "", random ? ", random" : "")
                    << size << deflate << random;
            }
        }
    }
}

void TstSealedEntry::roundTrip()
{
    QFETCH(qint64, size);
    QFETCH(bool, deflate);
    QFETCH(bool, random);
    const QByteArray plain = content(size, random);
    // Fed in pieces that do not line up with the chunks.
    const Sealed s = seal(plain, deflate, 300000);
    QVERIFY(!s.chunks.isEmpty());
    qint64 stored = 0;
    for (const QByteArray& c : s.chunks) {
        QVERIFY(c.size() >= kTagLen && c.size() <= kChunk + kTagLen);
        stored += c.size();
    }
    // What a reader checks the entry's length against.
    QCOMPARE(kEntrySaltLen + stored, sealedLength(s.packed));
    if (!deflate)
        QCOMPARE(s.packed, size);
    QByteArray out;
    QCOMPARE(open(s.chunks, deflate, size, kAad, &out), EntryOpener::Result::Ok);
    QCOMPARE(out, plain);
}

void TstSealedEntry::tampered_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("deflate");
    QTest::addColumn<EntryOpener::Result>("result");
    for (const bool deflate : {false, true}) {
        const char* d = deflate ? ", deflated" : "";
        QTest::addRow("a ciphertext byte%s", d) << "flip" << deflate << EntryOpener::Result::Damaged;
        QTest::addRow("a tag byte%s", d) << "tag" << deflate << EntryOpener::Result::Damaged;
        QTest::addRow("chunks swapped%s", d) << "swap" << deflate << EntryOpener::Result::Damaged;
        QTest::addRow("last chunk cut off%s", d) << "cut" << deflate << EntryOpener::Result::Damaged;
        QTest::addRow("a chunk added%s", d) << "extend" << deflate << EntryOpener::Result::Damaged;
        QTest::addRow("another entry's name%s", d) << "aad" << deflate << EntryOpener::Result::Damaged;
    }
    // A sealed stream longer than its list says: refused as not matching,
    // without more bytes going out than the list allows.
    QTest::newRow("longer than listed, deflated") << "size" << true << EntryOpener::Result::Differs;
}

void TstSealedEntry::tampered()
{
    QFETCH(QString, change);
    QFETCH(bool, deflate);
    QFETCH(EntryOpener::Result, result);
    const QByteArray plain = content(3 * kChunk + 17, true);
    Sealed s = seal(plain, deflate, kChunk);
    QVERIFY(s.chunks.size() >= 3);
    qint64 size = plain.size();
    QByteArray aad = kAad;
    if (change == "flip")
        s.chunks[1][10] = char(s.chunks[1][10] ^ 1);
    else if (change == "tag")
        s.chunks[0][s.chunks[0].size() - 1] = char(s.chunks[0][s.chunks[0].size() - 1] ^ 1);
    else if (change == "swap")
        s.chunks.swapItemsAt(0, 1);
    else if (change == "cut")
        s.chunks.removeLast();
    else if (change == "extend")
        s.chunks.append(s.chunks.first());
    else if (change == "aad")
        aad = QByteArray("digest|sealed/1");
    else if (change == "size")
        size = plain.size() - 1;
    QByteArray out;
    QCOMPARE(open(s.chunks, deflate, size, aad, &out), result);
    QVERIFY(out.size() <= size);
    QVERIFY(out != plain);
}

void TstSealedEntry::wholeEntry()
{
    const QByteArray fileKey(32, '\x11');
    for (const int size : {0, 5, kChunk, kChunk + 3}) {
        const QByteArray plain = content(size, false);
        const QByteArray sealed = sealWhole(fileKey, kAad, plain);
        QCOMPARE(qint64(sealed.size()), sealedLength(size));
        QByteArray back;
        QVERIFY(openWhole(fileKey, kAad, sealed, &back));
        QCOMPARE(back, plain);
        QVERIFY(!openWhole(fileKey, "other", sealed, &back));
        QByteArray changed = sealed;
        changed[kEntrySaltLen] = char(changed[kEntrySaltLen] ^ 1);
        QVERIFY(!openWhole(fileKey, kAad, changed, &back));
        QVERIFY(!openWhole(fileKey, kAad, sealed.left(sealed.size() - 1), &back));
    }
}

// The verifier tells a wrong password; the same password and salt give the
// same key and verifier.
void TstSealedEntry::wrongPasswordKey()
{
    const QByteArray salt(kSaltLen, '\x07');
    QByteArray key1, ver1, key2, ver2, key3, ver3;
    QVERIFY(deriveKey(QStringLiteral("right"), salt, 1000, &key1, &ver1));
    QVERIFY(deriveKey(QStringLiteral("right"), salt, 1000, &key2, &ver2));
    QVERIFY(deriveKey(QStringLiteral("wrong"), salt, 1000, &key3, &ver3));
    QCOMPARE(key1.size(), 32);
    QVERIFY(constantTimeEqual(ver1, ver2));
    QVERIFY(!constantTimeEqual(ver1, ver3));
    QVERIFY(key1 != ver1);
    QVERIFY(!constantTimeEqual(ver1, ver1.left(31)));
}

QTEST_GUILESS_MAIN(TstSealedEntry)
#include "tst_sealedentry.moc"
