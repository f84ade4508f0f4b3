// Writes a large iTunes-format backup for looking at the review screen by
// hand: thousands of messages, contacts, calls and notes, and a camera roll
// of small photos with their library. Usage: review_demo_backup <folder>
// [photos | records] [encrypted]; the backup lands in <folder>/<udid>. With
// "encrypted" the backup is encrypted (password "demo") and its photos are
// pictures that draw (a colour each, with the camera's EXIF date), every
// second one unknown to the library, so its date comes from the EXIF data.
// KAL_DEMO_DEVICE_NAME and KAL_DEMO_PRODUCT_TYPE (e.g. "iPhone14,3") name the
// backed-up device instead of "Demo iPhone", an iPhone 11.
#include "BackupFixture.h"
#include "MediaFixture.h"
#include "RecordFixture.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool encrypted = argc > 3 && qstrcmp(argv[3], "encrypted") == 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: review_demo_backup <folder> [photos | records]\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // "records": the small backup of every kind the record tests use
    // (WhatsApp, calendar, reminders, Safari, voicemail ...) instead.
    const bool records = argc > 2 && qstrcmp(argv[2], "records") == 0;
    const int photos = records ? 0 : argc > 2 ? qMax(0, atoi(argv[2])) : 3000;

    RecordFixture::BulkSizes sizes;
    sizes.messages = 8000;
    sizes.threads = 300;
    sizes.contacts = 1500;
    sizes.calls = 3000;
    sizes.notes = 400;
    BackupFixture::Options o;
    o.udid = QStringLiteral("review-demo-0001");
    o.deviceName = QStringLiteral("Demo iPhone");
    if (!qEnvironmentVariableIsEmpty("KAL_DEMO_DEVICE_NAME"))
        o.deviceName = qEnvironmentVariable("KAL_DEMO_DEVICE_NAME");
    if (!qEnvironmentVariableIsEmpty("KAL_DEMO_PRODUCT_TYPE"))
        o.productType = qEnvironmentVariable("KAL_DEMO_PRODUCT_TYPE");
    o.files = records ? RecordFixture::files(RecordFixture::Generation::New) : RecordFixture::bulkFiles(sizes);
    if (records)
        o.udid = QStringLiteral("review-demo-records");
    if (encrypted) {
        o.udid += QStringLiteral("-encrypted");
        o.encrypted = true;
        o.password = QStringLiteral("demo");
    }
    // A picture that draws, with the camera's date in its EXIF segment.
    const auto drawn = [](int i, const QString& date) {
        QImage img(120, 90, QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPG", 90);
        const QByteArray marked = MediaFixture::jpeg(date, 0);
        // Its EXIF segment: after the start marker, before the empty comment and the end.
        return bytes.left(2) + marked.mid(2, marked.size() - 2 - 4 - 2) + bytes.mid(2);
    };

    QList<MediaFixture::Asset> assets;
    const QDateTime base(QDate(2021, 5, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < photos; ++i) {
        MediaFixture::Asset a;
        a.directory = QStringLiteral("DCIM/%1APPLE").arg(100 + i / 1000);
        a.fileName = QStringLiteral("IMG_%1.JPG").arg(i % 10000, 4, 10, QLatin1Char('0'));
        a.created = base.addSecs(qint64(i) * 900);
        // A few pictures were deleted on the phone and wait in the trash.
        a.trashedState = i % 40 == 0 ? 1 : 0;
        if (!encrypted || i % 2 == 0)
            assets << a;
        const QString taken = base.addSecs(qint64(i) * 86400 * 3).toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"));
        o.files << BackupFixture::File(QStringLiteral("CameraRollDomain"),
                                       QStringLiteral("Media/") + a.directory + '/' + a.fileName,
                                       encrypted ? drawn(i, taken)
                                                 : MediaFixture::jpeg(QStringLiteral("2021:05:01 09:00:00"), 256 + i % 512));
    }
    const SqliteFixture::Files library = MediaFixture::photosDb(assets);
    if (!library.ok)
        return 1;
    o.files << BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/PhotoData/Photos.sqlite"),
                                   library.db);
    const BackupFixture::Result r = BackupFixture::write(root, o);
    if (!r.ok)
        return 1;
    std::printf("%s\n", qPrintable(r.path));
    return 0;
}
