// Notes whose body or picture could not be read, from a scanned backup to
// the review's note page (rendered offscreen): a damaged body is marked and
// shown as the preview under a notice, a locked note says it is locked, and
// a picture that cannot be decoded keeps its file and says it is not shown.

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"
#include "RecordFixture.h"
#include "detail/NoteWidget.h"
#include "detail/frmDetailNote.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BackupFixture;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstNoteState : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void notesAreMarked_data();
    void notesAreMarked();
    void undecodedPictureKeepsItsFile();

private:
    VqNoteItem* note(const QString& title) const;
    QTemporaryDir m_dir;
    std::unique_ptr<VqBackup> m_store;
};

void TstNoteState::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    CiTunesBackupManager::releaseInstance();
    Options o;
    for (const File& f : RecordFixture::files(RecordFixture::Generation::New)) {
        o.files << f;
        // The picture of "Trip" cut short: in the backup, but no picture.
        if (f.relativePath == RecordFixture::notePicturePath(RecordFixture::Generation::New))
            o.files.last().content = RecordFixture::jpegBytes().left(60);
    }
    const Result r = write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work")));
    m_store.reset(new VqBackup);
    QVERIFY(backup.collectDatas(m_store.get(), nullptr, {CiTunesBackup::cloudTypeOf(DT_Note)}, true));
}

void TstNoteState::cleanupTestCase()
{
    m_store.reset();
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

VqNoteItem* TstNoteState::note(const QString& title) const
{
    VqData* notes = m_store->getVqData(DT_Note);
    for (int i = 0; notes && i < notes->allCount(0); ++i)
        if (notes->at(i, false)->value(0) == title)
            return dynamic_cast<VqNoteItem*>(notes->at(i, false));
    return nullptr;
}

void TstNoteState::notesAreMarked_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("notice");  // above the body
    QTest::addColumn<QString>("shown");   // the body the page shows
    QTest::newRow("damaged body: notice, then the preview")
        << "Broken" << true << false << "The body of this note is damaged; only its preview could be read."
        << "snippet text";
    QTest::newRow("locked, no password given") << "Secret" << false << true << "" << "\n\n\n\nThe note is locked";
    QTest::newRow("readable") << "Shopping" << false << false << "" << "Shopping\nMilk\nEggs";
}

void TstNoteState::notesAreMarked()
{
    QFETCH(QString, title);
    QFETCH(bool, damaged);
    QFETCH(bool, locked);
    QFETCH(QString, notice);
    QFETCH(QString, shown);
    VqNoteItem* item = note(title);
    QVERIFY(item);
    QCOMPARE(item->flag(ItemDamaged), damaged);
    QCOMPARE(item->flag(ItemLocked), locked);

    // The page as the review's detail pane fills it for a note.
    frmDetailNote page;
    page.resize(420, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setLocked(item->flag(ItemLocked));
    page.setDamaged(item->flag(ItemDamaged));
    page.setTitle(item->value(0));
    page.setNote(item->value(4), item->notePieces());
    QApplication::processEvents();
    QVERIFY(!page.noteWidget()->showsPieces());
    const NoteWidget* view = page.noteWidget();
    QCOMPARE(view->noteValueItem().text, shown);
    QCOMPARE(view->titleValueItem().text, title);
    QCOMPARE(view->noticeItem().text, notice);
    if (!notice.isEmpty()) {
        // Between the title and the body, in the value column, apart from both.
        QVERIFY(view->noticeItem().rect.top() > view->titleValueItem().rect.bottom());
        QVERIFY(view->noteValueItem().rect.top() > view->noticeItem().rect.bottom());
        QCOMPARE(view->noticeItem().rect.left(), view->noteValueItem().rect.left());
        QVERIFY(view->noticeItem().rect.height() > 0);
        QVERIFY(view->noticeItem().rect.right() < view->width());
    }

    // The next note shown is not marked by this one.
    page.setLocked(false);
    page.setDamaged(false);
    page.setNote(QStringLiteral("plain"), nullptr);
    QCOMPARE(page.noteWidget()->noteValueItem().text, QStringLiteral("plain"));
    QVERIFY(page.noteWidget()->noticeItem().text.isEmpty());
}

void TstNoteState::undecodedPictureKeepsItsFile()
{
    VqNoteItem* trip = note(RecordFixture::kNoteWithPictures);
    QVERIFY(trip && trip->notePieces());
    const VqNoteItem::NotePiece* piece = trip->notePieces()->value(1);
    QVERIFY(piece);
    QCOMPARE(piece->type, 0);
    QVERIFY(piece->picture.isNull());
    QCOMPARE(piece->attachmentName, RecordFixture::kNotePictureName);
    QCOMPARE(readAll(piece->fileName), RecordFixture::jpegBytes().left(60));

    // The page says the picture is not shown, between the texts around it.
    frmDetailNote page;
    page.resize(420, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setLocked(false);
    page.setDamaged(false);
    page.setTitle(trip->value(0));
    page.setNote(trip->value(4), trip->notePieces());
    QApplication::processEvents();
    QVERIFY(page.noteWidget()->showsPieces());
    QStringList texts;
    for (const NoteWidget::PieceItem& p : page.noteWidget()->pieceItems())
        texts << p.text.text;
    QVERIFY2(texts.value(1).contains(QStringLiteral("Picture not available: ") + RecordFixture::kNotePictureName),
             qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(texts.value(0), RecordFixture::kNoteTexts.at(0));
}

QTEST_MAIN(TstNoteState)
#include "tst_notestate.moc"
