/*
 * Runs the background thumbnail loader against picture files written into a temporary directory,
 * and checks what ends up in the rows. A typical case builds file rows, gives them a shared
 * default picture, puts them in a table, hands them to a loader and requests rows by index. The
 * loader reads on its own thread and reports back through queued calls, so results arrive while
 * the test's event loop runs. Tests then stop the loader, wait for its thread to end and inspect
 * the rows. A row whose thumbnail is still the address of the default picture got nothing of its
 * own.
 */
#include "../itemdata/ExifFixture.h"
#include "DataTypeId.h"

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "ThreadLoadThumbnail.h"
#include "collect/Collector.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqThumbnailCache.h"

#include <QDirIterator>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs the private slots in declaration order, with initTestCase first. A slot ending in
// _data supplies the table rows for the slot of the same name without the suffix.
class TestThumbnails : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void requestsMergeIntoRanges();
    void loaderServesRows();
    void stopCancelsPending();
    void idleLoader_data();
    void idleLoader();
    void answerAfterStopIsDropped();
    void filesOutsideTheScanAreNotRead();
    void scaledLoad_data();
    void scaledLoad();
    void budgetDropsOldThumbnails();
    void heicThumbnail_data();
    void heicThumbnail();
    void encryptedBackupPhotos();

private:
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    // Holds the shared fixtures; Qt removes the directory when the test object is destroyed.
    QTemporaryDir m_dir;
    // Rows keep a pointer to this image, and tests compare that address. It is a member so that it
    // outlives the tables and loaders, which are locals of the test functions.
    QImage m_default{8, 8, QImage::Format_RGB32};
};

// Writes the fixtures the other tests read by name. A failed check here makes Qt Test skip all the
// test functions, so a missing encoder shows up as one failure at the start.
void TestThumbnails::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ExifSpec s;
    // Orientation 6 asks for a quarter turn clockwise: the stored 400x200 picture is shown as
    // 200x400, which fits a 100x100 box as 50x100.
    s.orientation = 6;
    s.date = "2020:02:29 07:08:09";
    s.model = "iPhone 11";
    s.gps = true;
    QVERIFY(writeFile(path("exif.jpg"), makeJpeg(400, 200, Qt::blue, &s)));
    QVERIFY(writeFile(path("plain.png"), QByteArray()));
    // Replaces the empty file just written. The pixels are not initialised, so tests may rely on
    // the 50x40 size but not on a colour.
    QImage(50, 40, QImage::Format_RGB32).save(path("plain.png"));
    // Begins with the JPEG marker bytes, so it looks like a JPEG from its start but holds no
    // picture to decode.
    QVERIFY(writeFile(path("broken.jpg"), QByteArray("\xff\xd8\xff\xe0 not really a jpeg")));
    QVERIFY(writeFile(path("clip.mov"), QByteArray("moov....")));
    // The still frame for clip.mov, which is no real video. Its green lets a test see that the
    // picture came from this file.
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::green);
    frame.save(path("clip_thumb.png"));
    // A tiny PNG header claiming a 60000 x 60000 picture.
    QImage(1, 1, QImage::Format_RGB32).save(path("huge.png"));
    QFile f(path("huge.png"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray png = f.readAll();
    const quint32 big = 60000;
    // In a PNG the width is stored at bytes 16 to 19 and the height at 20 to 23, highest byte
    // first. 60000 is 0xEA60, so each field becomes 00 00 EA 60.
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            png[16 + 4 * i + b] = char((big >> (24 - 8 * b)) & 0xff);
    // Reading left the position at the end; without going back, the patched bytes would be
    // appended instead of replacing the header.
    f.seek(0);
    f.write(png);
    f.close();
    // A HEIC photo as the image format plugins write it, one cut short, and
    // the JPEG thumbnail the Photos library keeps beside it.
    QImage heic(400, 200, QImage::Format_RGB32);
    heic.fill(Qt::blue);
    // Names the format explicitly, so this needs an image plugin that can write HEIF; without one,
    // the next check fails and reports the writer's error.
    QImageWriter heicWriter(path("photo.heic"), "heif");
    QVERIFY2(heicWriter.write(heic), qPrintable(heicWriter.errorString()));
    QFile full(path("photo.heic"));
    QVERIFY(full.open(QIODevice::ReadOnly));
    QVERIFY(writeFile(path("damaged.heic"), full.read(full.size() / 3)));
    QImage thumb(64, 48, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    QVERIFY(thumb.save(path("damaged_thumb.jpg"), "JPG", 95));
    m_default.fill(Qt::gray);
}

// The loader is not started, so nothing takes requests off the queue and it can be inspected. A
// row that directly follows the end of the newest range extends it: 10 to 40 become one range. Row
// 3 does not follow 40 and opens a new one, which 4 extends to (3, 4). The second 4 is not 5, so
// it opens (4, 4): duplicates stay queued, and ranges keep the order of the requests.
void TestThumbnails::requestsMergeIntoRanges()
{
    ThreadLoadThumbnail loader(nullptr, 1);
    for (int r = 10; r <= 40; ++r)
        loader.request(r);
    loader.request(3);
    loader.request(4);
    loader.request(4);
    using R = QPair<int, int>;
    QCOMPARE(loader.queuedRanges(), (QVector<R>{R(10, 40), R(3, 4), R(4, 4)}));
}

void TestThumbnails::loaderServesRows()
{
    // Declared before the loader, so it is destroyed after it and the rows outlive the loader that
    // points to them.
    VqBackup backup;
    VqData* data = backup.createVqData(DT_CameraRoll);
    auto* photo = new VqFileItem({"exif.jpg"}, VqFileItem::Photo, path("exif.jpg"), 100);
    auto* stored = new VqFileItem({"plain.png"}, VqFileItem::Photo, path("plain.png"), 100);
    auto* broken = new VqFileItem({"broken.jpg"}, VqFileItem::Photo, path("broken.jpg"), 100);
    auto* video = new VqFileItem({"clip.mov"}, VqFileItem::Video, path("clip.mov"), 100);
    video->setThumbFilePath(path("clip_thumb.png"));
    auto* huge = new VqFileItem({"huge.png"}, VqFileItem::Photo, path("huge.png"), 100);
    auto* folder = new VqFileItem({"App"}, VqFileItem::Folder, QString());
    const QList<VqFileItem*> items{photo, stored, broken, video, huge, folder};
    for (VqFileItem* it : items) {
        it->setThumbnailDefault(&m_default);
        // The table takes over the row, so the test does not delete it.
        data->addItem(it);
    }
    // A half turn keeps width and height, so this picture is still expected at 50x40.
    backup.setPhotoRotateAngle(path("plain.png"), 180);
    backup.setPhotoLocation(path("plain.png"), QStringLiteral("Lisbon"));

    ThreadLoadThumbnail loader(nullptr, 7);
    loader.setThumbnailSize(100, 100);
    // Pictures are read from below these directories; filesOutsideTheScanAreNotRead covers what
    // happens to the others.
    loader.setMediaRoots({m_dir.path()});
    loader.setBackup(&backup);
    loader.setItems(items);
    QSignalSpy spy(&loader, &ThreadLoadThumbnail::signalUpdateThumbnail);
    loader.start();
    for (int r = 0; r < items.size(); ++r)
        loader.request(r);
    loader.request(99); // outside the list: ignored
    // One signal is expected for each of the six rows, including the failed ones and the folder,
    // and none for row 99. The macro runs the event loop while waiting, which the queued results
    // need in order to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), items.size(), 10000);
    loader.stop();
    // The thread may still be busy when stop() returns. Waiting for its end keeps it from running
    // while the rows are checked or when the loader is destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isRunning(), 5000);

    // The number given to the constructor comes back as the third signal argument, which ties an
    // answer to its loader.
    for (const QList<QVariant>& args : qAsConst(spy))
        QCOMPARE(args.at(2).toInt(), 7);
    // EXIF photo: decoded at the box size, turned upright, details filled.
    QVERIFY(photo->thumbnailLoaded());
    QImage* t = photo->thumbnail();
    QVERIFY(t != &m_default);
    QCOMPARE(t->size(), QSize(50, 100)); // 400x200 turned by 90 and fitted
    QCOMPARE(photo->detailInfo().format, QStringLiteral("jpeg"));
    QCOMPARE(photo->detailInfo().cameraModel, QStringLiteral("iPhone 11"));
    QCOMPARE(photo->detailInfo().placeTaken, QStringLiteral("37.500000, -122.250000"));
    QVERIFY(photo->detailInfo().dateTaken.startsWith(QStringLiteral("2020-02-29 07:08")));
    // Stored angle and place win; no EXIF: date from the file time.
    QVERIFY(stored->thumbnailLoaded());
    QCOMPARE(stored->thumbnail()->size(), QSize(50, 40));
    QCOMPARE(stored->detailInfo().placeTaken, QStringLiteral("Lisbon"));
    QVERIFY(!stored->detailInfo().dateTaken.isEmpty());
    QVERIFY(stored->detailInfo().cameraModel.isEmpty());
    // Unreadable or absurd photos keep the default and are tried again later.
    QVERIFY(!broken->thumbnailLoaded());
    QCOMPARE(broken->thumbnail(), &m_default);
    QVERIFY(!huge->thumbnailLoaded());
    QCOMPARE(huge->thumbnail(), &m_default);
    // A video that does not decode shows its extracted frame and is done.
    QVERIFY(video->thumbnailLoaded());
    QCOMPARE(video->thumbnail()->pixel(5, 5), QColor(Qt::green).rgb());
    QCOMPARE(video->detailInfo().format, QStringLiteral("mov"));
    // A folder has no picture to read: it counts as loaded at once and keeps the default.
    QVERIFY(folder->thumbnailLoaded());
    QCOMPARE(folder->thumbnail(), &m_default);

    // A second pass skips what is loaded and retries the failed photos.
    ThreadLoadThumbnail again(nullptr, 8);
    again.setThumbnailSize(100, 100);
    again.setMediaRoots({m_dir.path()});
    again.setItems(items);
    QSignalSpy spy2(&again, &ThreadLoadThumbnail::signalUpdateThumbnail);
    again.start();
    for (int r = 0; r < items.size(); ++r)
        again.request(r);
    QTRY_COMPARE_WITH_TIMEOUT(spy2.count(), 2, 10000);
    // Every request was taken: nothing more can come.
    QVERIFY(again.queuedRanges().isEmpty());
    QCOMPARE(spy2.count(), 2);
    // The first signal argument is the row index. Rows 2 (broken) and 4 (huge) were left unloaded
    // by the first pass, and they are answered in the order requested.
    QCOMPARE(spy2.at(0).at(0).toInt(), 2);
    QCOMPARE(spy2.at(1).at(0).toInt(), 4);
    again.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!again.isRunning(), 5000);
}

// Queues all 300 rows before the thread starts, so plenty of work is left when stop() comes right
// after the first answer. The loader has to give up between rows rather than drain the queue.
void TestThumbnails::stopCancelsPending()
{
    QList<VqFileItem*> items;
    VqData data(0);
    for (int i = 0; i < 300; ++i) {
        auto* it = new VqFileItem({"exif.jpg"}, VqFileItem::Photo, path("exif.jpg"));
        data.addItem(it);
        items << it;
    }
    ThreadLoadThumbnail loader(nullptr, 1);
    loader.setThumbnailSize(64, 64);
    loader.setMediaRoots({m_dir.path()});
    loader.setItems(items);
    QSignalSpy spy(&loader, &ThreadLoadThumbnail::signalUpdateThumbnail);
    for (int r = 0; r < items.size(); ++r)
        loader.request(r);
    loader.start();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() > 0, 10000);
    loader.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isRunning(), 5000);
    const int served = spy.count();
    // Fewer answers than rows, an untouched last row and a queue that still has ranges show
    // together that the rest was abandoned.
    QVERIFY(served < items.size());
    QVERIFY(!items.last()->thumbnailLoaded());
    QVERIFY(!loader.queuedRanges().isEmpty()); // pending requests die with the loader
}

void TestThumbnails::idleLoader_data()
{
    // What reaches a loader that has nothing to do.
    QTest::addColumn<bool>("request");
    QTest::newRow("woken by a request") << true;
    QTest::newRow("stopped while idle") << false;
}

// Covers the two ways out of sleep. If a request did not wake the thread, the wait for the signal
// would time out; if stop() did not, the wait for the thread's end would.
void TestThumbnails::idleLoader()
{
    QFETCH(bool, request);
    VqData data(0);
    auto* item = new VqFileItem({"plain.png"}, VqFileItem::Photo, path("plain.png"), 100);
    item->setThumbnailDefault(&m_default);
    data.addItem(item);
    ThreadLoadThumbnail loader(nullptr, 5);
    loader.setThumbnailSize(100, 100);
    loader.setMediaRoots({m_dir.path()});
    loader.setItems({item});
    QSignalSpy spy(&loader, &ThreadLoadThumbnail::signalUpdateThumbnail);
    loader.start();
    // Nothing asked for yet: the loader sleeps and hands nothing over.
    QCoreApplication::processEvents();
    // An empty queue must not end the thread, since later requests rely on it still running.
    QVERIFY(loader.isRunning());
    QCOMPARE(spy.count(), 0);
    if (request) {
        loader.request(0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QVERIFY(item->thumbnailLoaded());
        QCOMPARE(item->thumbnail()->size(), QSize(50, 40));
        // Loaded: painting it again asks for nothing.
        loader.request(0);
        QVERIFY(loader.queuedRanges().isEmpty());
        QVERIFY(loader.isRunning());
    }
    loader.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isRunning(), 30000);
    // Stopping must not produce an answer of its own: one signal in the requested case, none in
    // the other.
    QCOMPARE(spy.count(), request ? 1 : 0);
    QCOMPARE(item->thumbnailLoaded(), request);
}

void TestThumbnails::answerAfterStopIsDropped()
{
    // The rows belong to the screen, which may let them go once it has
    // stopped the loader: a picture read after that is never written in.
    VqData data(0);
    auto* item = new VqFileItem({"exif.jpg"}, VqFileItem::Photo, path("exif.jpg"), 100);
    item->setThumbnailDefault(&m_default);
    data.addItem(item);
    ThreadLoadThumbnail loader(nullptr, 6);
    loader.setThumbnailSize(100, 100);
    loader.setItems({item});
    QSignalSpy spy(&loader, &ThreadLoadThumbnail::signalUpdateThumbnail);
    loader.request(0);
    loader.start();
    // No events are handled here: the row is taken, its picture read and
    // handed over by a queued call that is still waiting when stop comes.
    for (int i = 0; i < 3000 && !loader.queuedRanges().isEmpty(); ++i)
        QThread::msleep(10);
    QVERIFY(loader.queuedRanges().isEmpty());
    loader.stop();
    // An empty queue shows that the row was taken, not that its picture has been read. Waiting for
    // the thread's end covers the read, and this wait also handles events, so a pending answer is
    // delivered after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isRunning(), 30000);
    // Flushes whatever is still posted, so that the checks below cannot pass merely because a call
    // has not been delivered yet.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(spy.count(), 0);
    QVERIFY(!item->thumbnailLoaded());
    QCOMPARE(item->thumbnail(), &m_default);
    QVERIFY(item->detailInfo().format.isEmpty());
}

void TestThumbnails::filesOutsideTheScanAreNotRead()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("scan") && QDir(dir.path()).mkpath("elsewhere"));
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::green);
    QVERIFY(img.save(dir.filePath("scan/in.png")) && img.save(dir.filePath("elsewhere/out.png")));
    // A backup may carry a link where a file should be.
    QVERIFY(QFile::link(dir.filePath("elsewhere/out.png"), dir.filePath("scan/link.png")));
    auto* inside = new VqFileItem({"in.png"}, VqFileItem::Photo, dir.filePath("scan/in.png"), 10);
    auto* linked = new VqFileItem({"link.png"}, VqFileItem::Photo, dir.filePath("scan/link.png"), 10);
    // The path text starts with the scan directory but leaves it through "..", so comparing the
    // beginning of the string would not be enough to refuse it.
    auto* outside = new VqFileItem({"out.png"}, VqFileItem::Photo, dir.filePath("scan/../elsewhere/out.png"), 10);
    // Its own picture is missing, its stored preview lies outside.
    auto* preview = new VqFileItem({"clip.mov"}, VqFileItem::Video, dir.filePath("scan/missing.mov"), 10);
    preview->setThumbFilePath(dir.filePath("scan/link.png"));
    VqData data(0);
    const QList<VqFileItem*> items{inside, linked, outside, preview};
    for (VqFileItem* it : items) {
        it->setThumbnailDefault(&m_default);
        data.addItem(it);
    }
    ThreadLoadThumbnail loader(nullptr, 3);
    loader.setThumbnailSize(100, 100);
    loader.setMediaRoots({dir.filePath("scan")});
    loader.setItems(items);
    QSignalSpy spy(&loader, &ThreadLoadThumbnail::signalUpdateThumbnail);
    loader.start();
    for (int r = 0; r < items.size(); ++r)
        loader.request(r);
    // Refused rows are answered too, so four signals are expected and waiting for them does not
    // hang.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), items.size(), 10000);
    loader.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isRunning(), 5000);
    QVERIFY(inside->thumbnail() && inside->thumbnail() != &m_default);
    // 400x200 scaled into 100x100 keeps its proportions: the factor is 100/400, giving 100x50.
    QCOMPARE(inside->thumbnail()->size(), QSize(100, 50));
    // A refused row may have no thumbnail or the default one; what matters is that it does not
    // show the file outside.
    for (VqFileItem* refused : {linked, outside, preview})
        QVERIFY2(!refused->thumbnail() || refused->thumbnail() == &m_default, qPrintable(refused->value(0)));
}

// Expected sizes for a 100x100 box; an invalid size means that no image is returned. exif.jpg with
// angle 0 stays 100x50 despite its orientation tag, so the turn comes from the angle passed in and
// finding that angle is the caller's job. Turns of 90 and 270 degrees swap the sides.
void TestThumbnails::scaledLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QSize>("size");
    QTest::newRow("large, fitted") << "exif.jpg" << 0 << QSize(100, 50);
    QTest::newRow("large, turned") << "exif.jpg" << 90 << QSize(50, 100);
    QTest::newRow("small, kept") << "plain.png" << 0 << QSize(50, 40);
    QTest::newRow("not an image") << "broken.jpg" << 0 << QSize();
    QTest::newRow("gigantic") << "huge.png" << 0 << QSize();
    QTest::newRow("missing") << "nothing.jpg" << 0 << QSize();
    QTest::newRow("HEIC, fitted") << "photo.heic" << 0 << QSize(100, 50);
    QTest::newRow("HEIC, turned") << "photo.heic" << 270 << QSize(50, 100);
    QTest::newRow("HEIC cut short") << "damaged.heic" << 0 << QSize();
}

// Calls the scaling function directly, without a thread or rows. The caller owns the returned
// image, hence the scoped pointer; a file that is missing, unreadable or too large gives null. On
// success the format name is filled in as well.
void TestThumbnails::scaledLoad()
{
    QFETCH(QString, file);
    QFETCH(int, angle);
    QFETCH(QSize, size);
    QString format;
    QScopedPointer<QImage> img(ThreadLoadThumbnail::loadScaledImage(m_dir.filePath(file), false, 100, 100,
                                                                     angle, &format));
    if (!size.isValid()) {
        QVERIFY(!img);
        return;
    }
    QVERIFY(img);
    QCOMPARE(img->size(), size);
    QVERIFY(!format.isEmpty());
}

// The colours tell the sources apart: the HEIC photo is blue and the kept JPEG is green. Blue in
// the second case shows that the photo's own picture wins when it decodes, while green in the
// third shows the fallback.
void TestThumbnails::heicThumbnail_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("thumb");   // kept JPEG thumbnail, "" none
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QSize>("size");      // invalid: the default picture stays
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("decoded") << "photo.heic" << "" << true << QSize(100, 50) << QColor(Qt::blue).rgb();
    QTest::newRow("decoded, thumbnail unused") << "photo.heic" << "damaged_thumb.jpg" << true << QSize(100, 50)
                                               << QColor(Qt::blue).rgb();
    QTest::newRow("damaged, kept thumbnail") << "damaged.heic" << "damaged_thumb.jpg" << true << QSize(64, 48)
                                             << QColor(Qt::green).rgb();
    QTest::newRow("damaged, no thumbnail") << "damaged.heic" << "" << false << QSize() << QRgb(0);
}

// The loader thread over one HEIC photo of the photo library.
void TestThumbnails::heicThumbnail()
{
    QFETCH(QString, file);
    QFETCH(QString, thumb);
    QFETCH(bool, loaded);
    QFETCH(QSize, size);
    QFETCH(QRgb, colour);
    VqData data(0);
    auto* item = new VqFileItem({file}, VqFileItem::Photo, m_dir.filePath(file), 100);
    if (!thumb.isEmpty())
        item->setThumbFilePath(m_dir.filePath(thumb));
    item->setThumbnailDefault(&m_default);
    data.addItem(item);
    ThreadLoadThumbnail loader(nullptr, 3);
    loader.setThumbnailSize(100, 100);
    loader.setMediaRoots({m_dir.path()});
    loader.setItems({item});
    QSignalSpy spy(&loader, &ThreadLoadThumbnail::signalUpdateThumbnail);
    loader.start();
    loader.request(0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    loader.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isRunning(), 5000);
    QCOMPARE(item->thumbnailLoaded(), loaded);
    // With neither a decodable photo nor a kept thumbnail, the row still signals but shows the
    // default picture.
    if (!size.isValid()) {
        QCOMPARE(item->thumbnail(), &m_default);
        return;
    }
    QVERIFY(item->thumbnail() != &m_default);
    QCOMPARE(item->thumbnail()->size(), size);
    // Samples the centre, away from edges where scaling and compression could blend colours: (50,
    // 25) for 100x50, (32, 24) for 64x48.
    const QColor got = item->thumbnail()->pixelColor(size.width() / 2, size.height() / 2);
    const QColor want(colour);
    // Lossy formats: near the colour, not exact.
    QVERIFY2(qAbs(got.red() - want.red()) < 40 && qAbs(got.green() - want.green()) < 40
                 && qAbs(got.blue() - want.blue()) < 40,
             qPrintable(got.name()));
    if (file == QLatin1String("photo.heic"))
        QCOMPARE(item->detailInfo().format, QStringLiteral("heif"));
}

// A small encrypted backup's camera roll: the scan dates the photos from
// their first bytes, decrypted in memory, and writes none of them; the
// thumbnail loader has a photo decrypted when it draws it.
void TestThumbnails::encryptedBackupPhotos()
{
    // The backup and the work directory both live below this one, so they are removed together
    // when the test ends.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString domain = QStringLiteral("CameraRollDomain");
    ExifSpec s;
    s.date = "2021:07:04 18:30:05";
    const QByteArray dated = makeJpeg(64, 48, Qt::blue, &s);
    BackupFixture::Options o;
    o.encrypted = true;
    o.password = QStringLiteral("secret");
    o.files = {BackupFixture::File(domain, QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"), dated),
               BackupFixture::File(domain, QStringLiteral("Media/DCIM/100APPLE/IMG_0002.JPG"),
                                   makeJpeg(32, 32, Qt::green))};
    const BackupFixture::Result r = BackupFixture::write(root.filePath(QStringLiteral("backups")), o);
    QVERIFY(r.ok);

    // The backup is opened in steps: find it at its path, unlock it with the password, then load
    // the manifest. The work directory is set before collecting starts.
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QCOMPARE(backup.checkPassword(o.password), CiTunesBackup::PasswordResult::Ok);
    QVERIFY(backup.loadManifest());
    const QString work = root.filePath(QStringLiteral("work"));
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    {
        // The context and the collector live in this block and are gone before the rows are read;
        // the rows stay in the store, which outlives them.
        Collect::CollectContext ctx(backup, &store, work, {});
        std::unique_ptr<Collect::Collector> roll = Collect::createCollector(DT_CameraRoll);
        QVERIFY(roll);
        ctx.beginKind(DT_CameraRoll, nullptr);
        QVERIFY(roll->collect(ctx));
        ctx.endKind();
    }
    VqData* data = store.getVqData(DT_CameraRoll);
    QVERIFY(data);
    QList<VqFileItem*> items;
    for (int i = 0; i < data->count(1); ++i)
        items << dynamic_cast<VqFileItem*>(data->at(i, true));
    QCOMPARE(items.size(), 2);
    QVERIFY(items[0] && items[1]);
    QCOMPARE(items[0]->value(0), QStringLiteral("IMG_0001.JPG"));
    // The camera's own wall-clock time, read from the photo's EXIF data.
    QCOMPARE(items[0]->value(2), QStringLiteral("2021-07-04 18:30:05"));
    QVERIFY(!items[1]->value(2).isEmpty());
    // The size shown must be that of the plain photo, even though the photo has not been written
    // out yet.
    QCOMPARE(items[0]->size(), qint64(dated.size()));
    // Searches the whole work tree. Qt's name filters ignore case by default, so a lower-case .jpg
    // would be found too.
    QDirIterator written(work, {QStringLiteral("*.JPG")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!written.hasNext(), qPrintable(written.hasNext() ? written.next() : QString()));

    for (VqFileItem* it : items)
        it->setThumbnailDefault(&m_default);
    ThreadLoadThumbnail loader(nullptr, 4);
    loader.setThumbnailSize(100, 100);
    // Decrypted photos are written below the work directory, so this has to be the media root for
    // the loader to read them.
    loader.setMediaRoots({work});
    loader.setBackup(&store);
    loader.setItems(items);
    QSignalSpy spy(&loader, &ThreadLoadThumbnail::signalUpdateThumbnail);
    loader.start();
    // Requests the first row alone; the second serves as the control that must stay unwritten.
    loader.request(0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    loader.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isRunning(), 5000);
    QVERIFY(items[0]->thumbnailLoaded());
    QCOMPARE(items[0]->thumbnail()->size(), QSize(64, 48));  // never enlarged
    const QColor got = items[0]->thumbnail()->pixelColor(32, 24);
    QVERIFY2(got.blue() > 200 && got.red() < 40 && got.green() < 40, qPrintable(got.name()));
    QCOMPARE(items[0]->detailInfo().dateTaken.left(10), QStringLiteral("2021-07-04"));
    // Decrypted now, whole; the photo not drawn is still not written.
    QFile made(items[0]->filePath());
    QVERIFY(made.open(QIODevice::ReadOnly));
    QCOMPARE(made.readAll(), dated);
    QVERIFY(!QFileInfo::exists(items[1]->filePath()));
}

// Fills the cache beyond a lowered budget and checks which rows lose their pictures. Each image
// takes 100 * 100 * 4 = 40000 bytes, so twenty need about 800000, while the budget of 410000 has
// room for ten.
void TestThumbnails::budgetDropsOldThumbnails()
{
    VqThumbnailCache* cache = VqThumbnailCache::instance();
    // The cache is one shared instance, so the old budget is kept and put back below for whatever
    // else uses it.
    const qint64 oldBudget = cache->budgetBytes();
    VqData data(0);
    QList<VqFileItem*> items;
    for (int i = 0; i < 20; ++i) {
        auto* it = new VqFileItem({"p"}, VqFileItem::Photo, QString());
        it->setThumbnailDefault(&m_default);
        data.addItem(it);
        items << it;
        auto* img = new QImage(100, 100, QImage::Format_ARGB32); // ~40 KB
        // The image is handed over to the row; the test does not free it.
        it->setThumbnail(img);
        it->setThumbnailLoaded(true);
    }
    const int before = cache->count();
    cache->setBudgetBytes(10 * 41000);
    // Row 0 was added first and would be the first to go; touching it moves it to the newest end,
    // which leaves row 1 as the oldest.
    cache->touch(items.at(0)); // most recently painted: kept
    cache->trim();
    QVERIFY(cache->usedBytes() <= 10 * 41000);
    QVERIFY(cache->count() < before);
    QVERIFY(items.at(0)->thumbnailLoaded());
    QVERIFY(!items.at(1)->thumbnailLoaded()); // oldest dropped, back to default
    QCOMPARE(items.at(1)->thumbnail(), &m_default);
    QVERIFY(items.at(19)->thumbnailLoaded());
    cache->setBudgetBytes(oldBudget);
    data.clear();
    // Counts the whole shared cache, so zero also requires that rows from earlier tests have given
    // up their entries.
    QCOMPARE(cache->count(), 0); // rows forget their thumbnails when freed
}

// Provides main() with an application object, which the event handling in these tests depends on.
// The .moc file is included below because the Q_OBJECT class is declared in this source file
// rather than in a header.
QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
