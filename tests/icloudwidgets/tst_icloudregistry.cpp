// The registry of listed iCloud backups: the download-state rule against a
// scripted service client, the operation of each state, and how entries are
// added, found, invalidated and given their kind sets.

#include "DeviceBackup.h"
#include "ICloudBackupRegistry.h"
#include "ScriptedCloudAccess.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives the single shared ICloudBackupRegistry against a ScriptedCloudAccess whose answers each
// test sets before it lists a backup. The _data functions feed rows to the test of the same name,
// which builds a local DeviceBackup, scripts the client, adds the backup and compares the stored
// entry with the row. Because the registry outlives each test function, init empties it and
// attaches a fresh client, and cleanup empties and detaches it again. The script must be complete
// before add or refreshState runs, since the expected state and kind sets follow from the client's
// answers and the backup's downloaded kinds.
class TstICloudRegistry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stateRule_data();
    void stateRule();
    void nullBackupIsNotDownloaded();
    void operationForState_data();
    void operationForState();

    void addAndEntry();
    void invalidateKeepsOtherIndexes();
    void typeSetsOfUnlistedBackupLeaveTheCallersSets();
    void setTypeSetsAndRefreshState();
    void initialSets_data();
    void initialSets();
    void clearEmptiesTheList();

private:
    ICloudBackupRegistry* reg() { return ICloudBackupRegistry::instance(); }
    QTemporaryDir m_dir;
    // Owned here; the registry is handed only the raw pointer, so it must be detached before this
    // is reset.
    std::unique_ptr<ScriptedCloudAccess> m_access;
};

void TstICloudRegistry::init()
{
    QVERIFY(m_dir.isValid());
    m_access.reset(new ScriptedCloudAccess(m_dir.path()));
    // Entries point at backups that were locals of an earlier test function, so none may carry
    // over into the next one.
    reg()->clear();
    reg()->setCloudAccess(m_access.get());
}

void TstICloudRegistry::cleanup()
{
    // Order matters: the entries go first, then the registry lets go of the client, and only then
    // is the client destroyed. Resetting it earlier would leave the registry with a dangling
    // pointer.
    reg()->clear();
    reg()->setCloudAccess(nullptr);
    m_access.reset();
}

void TstICloudRegistry::stateRule_data()
{
    QTest::addColumn<bool>("withAccess");
    QTest::addColumn<bool>("ofAccount");
    QTest::addColumn<bool>("unfinished");
    // A number of kinds, not a kind code: firstKinds turns 3 into the set {0, 1, 2}.
    QTest::addColumn<int>("downloadedKinds");
    QTest::addColumn<int>("state");

    const int all = CDT_Count;
    QTest::newRow("account, nothing") << true << true << false << 0 << int(DSNotDownloaded);
    QTest::newRow("account, one kind") << true << true << false << 1 << int(DSPartial);
    // The boundary of the rule: one kind short of CDT_Count is still partial, and the next row
    // with the full count is downloaded.
    QTest::newRow("account, all but one") << true << true << false << all - 1 << int(DSPartial);
    QTest::newRow("account, every kind") << true << true << false << all << int(DSDownloaded);
    QTest::newRow("account, unfinished, nothing") << true << true << true << 0 << int(DSIncomplete);
    // An unfinished last download outranks the count: even with every kind present the state is
    // incomplete, not downloaded.
    QTest::newRow("account, unfinished, every kind") << true << true << true << all << int(DSIncomplete);
    QTest::newRow("other, nothing") << true << false << false << 0 << int(DSOtherPartial);
    QTest::newRow("other, some") << true << false << false << 5 << int(DSOtherPartial);
    QTest::newRow("other, every kind") << true << false << false << all << int(DSOtherDownloaded);
    QTest::newRow("other, unfinished") << true << false << true << 3 << int(DSOtherIncomplete);
    QTest::newRow("other, unfinished, every kind") << true << false << true << all << int(DSOtherIncomplete);
    // No client (nobody signed in yet): every backup counts as another account's.
    QTest::newRow("no client, some") << false << true << true << 2 << int(DSOtherPartial);
    // The row scripts the backup as unfinished and in the account, yet expects neither to count,
    // because the registry has no client to ask.
    QTest::newRow("no client, every kind") << false << true << true << all << int(DSOtherDownloaded);
}

void TstICloudRegistry::stateRule()
{
    QFETCH(bool, withAccess);
    QFETCH(bool, ofAccount);
    QFETCH(bool, unfinished);
    QFETCH(int, downloadedKinds);
    QFETCH(int, state);

    DeviceBackup backup;
    backup.setDownloadedTypes(firstKinds(downloadedKinds));
    if (ofAccount)
        m_access->inAccount.insert(&backup);
    if (unfinished)
        m_access->unfinished.insert(&backup);
    // Detaches only the registry; m_access keeps its scripted answers and is still released in
    // cleanup.
    if (!withAccess)
        reg()->setCloudAccess(nullptr);

    // Asked before the backup is listed, so the rule has to work without an entry; add must then
    // store the same state.
    QCOMPARE(reg()->backupDownloadState(&backup), state);
    const int index = reg()->add(&backup);
    QCOMPARE(index, 0);
    QCOMPARE(reg()->entry(index)->state, state);
    QCOMPARE(reg()->entry(index)->backup, &backup);
}

void TstICloudRegistry::nullBackupIsNotDownloaded()
{
    // Null gives the same state with and without a client, unlike a real backup, which counts as
    // another account's once the client is gone.
    QCOMPARE(reg()->backupDownloadState(nullptr), int(DSNotDownloaded));
    reg()->setCloudAccess(nullptr);
    QCOMPARE(reg()->backupDownloadState(nullptr), int(DSNotDownloaded));
}

void TstICloudRegistry::operationForState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("operation");
    QTest::newRow("-1") << -1 << int(OpNone);
    QTest::newRow("deleted") << int(DSDeleted) << int(OpNone);
    QTest::newRow("not downloaded") << int(DSNotDownloaded) << int(OpDownload);
    // Codes that stand for no state, here 2 as well as -1 and 9 at the ends, must map to no
    // operation.
    QTest::newRow("2 (no state)") << 2 << int(OpNone);
    QTest::newRow("downloaded") << int(DSDownloaded) << int(OpScan);
    QTest::newRow("partial") << int(DSPartial) << int(OpDownload);
    QTest::newRow("other downloaded") << int(DSOtherDownloaded) << int(OpScan);
    // Another account's backup is scanned with whatever it holds, while the partial and incomplete
    // states of the signed-in account lead to download and resume.
    QTest::newRow("other partial") << int(DSOtherPartial) << int(OpScan);
    QTest::newRow("other incomplete") << int(DSOtherIncomplete) << int(OpScan);
    QTest::newRow("incomplete") << int(DSIncomplete) << int(OpResume);
    QTest::newRow("9") << 9 << int(OpNone);
}

void TstICloudRegistry::operationForState()
{
    QFETCH(int, state);
    QFETCH(int, operation);
    QCOMPARE(ICloudBackupRegistry::operationForState(state), operation);
}

void TstICloudRegistry::addAndEntry()
{
    DeviceBackup a, b;
    QCOMPARE(reg()->add(nullptr), -1);
    QCOMPARE(reg()->count(), 0);
    QVERIFY(!reg()->contains(nullptr));

    QCOMPARE(reg()->add(&a), 0);
    // A duplicate yields -1, not the index it already has, and uses up no place: the next new
    // backup gets 1.
    QCOMPARE(reg()->add(&a), -1);
    QCOMPARE(reg()->count(), 1);
    QCOMPARE(reg()->add(&b), 1);
    QCOMPARE(reg()->count(), 2);
    QVERIFY(reg()->contains(&a));
    QVERIFY(reg()->contains(&b));
    QVERIFY(!reg()->contains(nullptr));

    QVERIFY(!reg()->entry(-1));
    // With two entries, 2 is the first index past the end.
    QVERIFY(!reg()->entry(2));
    QCOMPARE(reg()->entry(0)->backup, &a);
    QCOMPARE(reg()->entry(1)->backup, &b);
}

void TstICloudRegistry::invalidateKeepsOtherIndexes()
{
    DeviceBackup a, b, c;
    // With all three in the account, the kinds alone decide: a has none and is not downloaded, b
    // and c have some and are partial.
    m_access->inAccount = {&a, &b, &c};
    b.setDownloadedTypes({1, 2});
    c.setDownloadedTypes({3});
    QCOMPARE(reg()->add(&a), 0);
    QCOMPARE(reg()->add(&b), 1);
    QCOMPARE(reg()->add(&c), 2);

    // The entry is marked, not removed, so c stays at index 2 and indexes held elsewhere remain
    // valid.
    reg()->invalidate(1);
    QCOMPARE(reg()->count(), 3);
    QVERIFY(reg()->entry(1));
    QCOMPARE(reg()->entry(1)->state, int(DSDeleted));
    QVERIFY(!reg()->entry(1)->backup);
    QVERIFY(!reg()->contains(&b));
    QCOMPARE(reg()->entry(0)->backup, &a);
    QCOMPARE(reg()->entry(0)->state, int(DSNotDownloaded));
    QCOMPARE(reg()->entry(2)->backup, &c);
    QCOMPARE(reg()->entry(2)->state, int(DSPartial));

    // Out of range: nothing changes.
    reg()->invalidate(-1);
    // Equal to the count, so just past the last entry.
    reg()->invalidate(3);
    QCOMPARE(reg()->count(), 3);
    QCOMPARE(reg()->entry(0)->state, int(DSNotDownloaded));
    QCOMPARE(reg()->entry(2)->state, int(DSPartial));

    // The invalidated entry no longer answers for its backup.
    QSet<int> toDownload{7}, downloaded{8};
    reg()->typeSets(&b, toDownload, downloaded);
    QCOMPARE(toDownload, QSet<int>{7});
    QCOMPARE(downloaded, QSet<int>{8});
    reg()->refreshState(&b);
    QCOMPARE(reg()->entry(1)->state, int(DSDeleted));
    // Listed again (a new listing of the same object), it takes a new place.
    QCOMPARE(reg()->add(&b), 3);
    // The state is worked out afresh from b's kinds {1, 2}, while the deleted entry at index 1
    // keeps its place.
    QCOMPARE(reg()->entry(3)->state, int(DSPartial));
}

void TstICloudRegistry::typeSetsOfUnlistedBackupLeaveTheCallersSets()
{
    DeviceBackup listed, unlisted;
    listed.setDownloadedTypes({4});
    reg()->add(&listed);

    // Non-empty starting values, so that a call which cleared or overwrote them would show.
    QSet<int> toDownload{1, 2}, downloaded{3};
    reg()->typeSets(&unlisted, toDownload, downloaded);
    QCOMPARE(toDownload, (QSet<int>{1, 2}));
    QCOMPARE(downloaded, QSet<int>{3});
    reg()->typeSets(nullptr, toDownload, downloaded);
    QCOMPARE(toDownload, (QSet<int>{1, 2}));
    QCOMPARE(downloaded, QSet<int>{3});

    // A listed backup replaces both, also with an empty set.
    reg()->typeSets(&listed, toDownload, downloaded);
    // The earlier {1, 2} has to go: listed has no unfinished download, so nothing is left to fetch
    // and only its own kind 4 is reported.
    QCOMPARE(toDownload, QSet<int>());
    QCOMPARE(downloaded, QSet<int>{4});
}

void TstICloudRegistry::setTypeSetsAndRefreshState()
{
    DeviceBackup a, other;
    m_access->inAccount.insert(&a);
    reg()->add(&a);
    QCOMPARE(reg()->entry(0)->state, int(DSNotDownloaded));

    // Values that differ from the empty sets add gave this backup, so reading them back proves
    // they were stored.
    reg()->setTypeSets(&a, {1, 2}, {0});
    reg()->setTypeSets(&other, {9}, {9});
    reg()->setTypeSets(nullptr, {9}, {9});
    QSet<int> toDownload, downloaded;
    reg()->typeSets(&a, toDownload, downloaded);
    QCOMPARE(toDownload, (QSet<int>{1, 2}));
    QCOMPARE(downloaded, QSet<int>{0});
    QCOMPARE(reg()->count(), 1);

    // A download ends: the state follows the library, the sets stay.
    a.setDownloadedTypes(firstKinds(CDT_Count));
    reg()->refreshState(&a);
    QCOMPARE(reg()->entry(0)->state, int(DSDownloaded));
    reg()->typeSets(&a, toDownload, downloaded);
    QCOMPARE(toDownload, (QSet<int>{1, 2}));
    // Still {0} although the backup now holds every kind: refreshState touches the state only.
    QCOMPARE(downloaded, QSet<int>{0});

    m_access->unfinished.insert(&a);
    reg()->refreshState(&a);
    QCOMPARE(reg()->entry(0)->state, int(DSIncomplete));

    // Not listed: no entry appears, nothing is asked.
    const int asked = m_access->questions;
    reg()->refreshState(&other);
    reg()->refreshState(nullptr);
    QCOMPARE(reg()->count(), 1);
    // The counter grows with the account and last-download questions, but not with
    // typeSetForLastDownload.
    QCOMPARE(m_access->questions, asked);
}

void TstICloudRegistry::initialSets_data()
{
    QTest::addColumn<bool>("ofAccount");
    QTest::addColumn<bool>("unfinished");
    QTest::addColumn<QSet<int>>("downloadedTypes");
    QTest::addColumn<QSet<int>>("lastKinds");
    QTest::addColumn<int>("state");
    QTest::addColumn<QSet<int>>("toDownload");
    QTest::addColumn<QSet<int>>("downloaded");

    // The record {5, 7, 9, 10} is split by what is present, {0, 5, 7}: 9 and 10 are missing and
    // remain to download, 5 and 7 count as downloaded. Kind 0 is present but not in the record, so
    // it appears in neither set.
    QTest::newRow("unfinished download of the account")
        << true << true << QSet<int>{0, 5, 7} << QSet<int>{5, 7, 9, 10} << int(DSIncomplete) << QSet<int>{9, 10}
        << QSet<int>{5, 7};
    QTest::newRow("unfinished, nothing there yet")
        << true << true << QSet<int>{} << QSet<int>{1, 2} << int(DSIncomplete) << QSet<int>{1, 2} << QSet<int>{};
    // With an empty record both sets are empty, even though kind 3 is present.
    QTest::newRow("unfinished, no record of its kinds")
        << true << true << QSet<int>{3} << QSet<int>{} << int(DSIncomplete) << QSet<int>{} << QSet<int>{};
    // Only the account's unfinished download takes its kinds from the record.
    QTest::newRow("unfinished download of another account")
        << false << true << QSet<int>{0, 5} << QSet<int>{5, 9} << int(DSOtherIncomplete) << QSet<int>{}
        << QSet<int>{0, 5};
    // The scripted kinds {2, 9} play no part, as the last download is not unfinished; the
    // downloaded set is simply what the backup holds.
    QTest::newRow("partial") << true << false << QSet<int>{2, 3} << QSet<int>{2, 9} << int(DSPartial) << QSet<int>{}
                             << QSet<int>{2, 3};
    QTest::newRow("not downloaded") << true << false << QSet<int>{} << QSet<int>{} << int(DSNotDownloaded)
                                    << QSet<int>{} << QSet<int>{};
}

void TstICloudRegistry::initialSets()
{
    QFETCH(bool, ofAccount);
    QFETCH(bool, unfinished);
    QFETCH(QSet<int>, downloadedTypes);
    QFETCH(QSet<int>, lastKinds);
    QFETCH(int, state);
    QFETCH(QSet<int>, toDownload);
    QFETCH(QSet<int>, downloaded);

    DeviceBackup backup;
    backup.setDownloadedTypes(downloadedTypes);
    if (ofAccount)
        m_access->inAccount.insert(&backup);
    if (unfinished)
        m_access->unfinished.insert(&backup);
    // Set for every row; the scripted client hands it out only when the backup is also in
    // unfinished.
    m_access->lastKinds.insert(&backup, lastKinds);

    const int index = reg()->add(&backup);
    // Stops here on a refused add, before the entry pointer is used below.
    QVERIFY(index >= 0);
    const ICloudBackupEntry* entry = reg()->entry(index);
    QCOMPARE(entry->state, state);
    QCOMPARE(entry->toDownload, toDownload);
    QCOMPARE(entry->downloaded, downloaded);

    // initTypeSets replaces what an entry held before.
    ICloudBackupEntry copy;
    // This entry never went through add, so it is given the row's state by hand before its sets
    // are filled.
    copy.state = state;
    // Kinds 16 to 18 occur in no row, so any left over would fail the comparison.
    copy.toDownload = {17, 18};
    copy.downloaded = {16};
    reg()->initTypeSets(&backup, copy);
    QCOMPARE(copy.toDownload, toDownload);
    QCOMPARE(copy.downloaded, downloaded);
}

void TstICloudRegistry::clearEmptiesTheList()
{
    DeviceBackup a, b;
    reg()->add(&a);
    reg()->add(&b);
    reg()->clear();
    QCOMPARE(reg()->count(), 0);
    QVERIFY(!reg()->entry(0));
    QVERIFY(!reg()->contains(&a));
    // Numbering restarts at 0, and a backup listed before the clear is not taken for a duplicate.
    QCOMPARE(reg()->add(&b), 0);
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file rather than a header.
QTEST_GUILESS_MAIN(TstICloudRegistry)
#include "tst_icloudregistry.moc"
