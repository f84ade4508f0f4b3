// Serves the cloud backup protocol on 127.0.0.1 for trying the iCloud page
// by hand:
//   kal-cloud-server [--port N] [--latency MS] [--rate BYTES_PER_S] [--data FOLDER]
// Without --data it writes two demo backups (a recent iPhone with messages,
// contacts, notes, calls, calendar, Safari, WhatsApp and a camera roll of
// real JPEGs; an older iPad with less) into a private temporary folder that
// is removed when the server is stopped with Ctrl+C or SIGTERM. With --data
// every sub-folder of FOLDER that is an unencrypted iTunes-format backup is
// served. Prints its address and the demo accounts, then serves until stopped.
// While it serves, SIGUSR1 restarts it (every session and open connection is
// gone) and SIGUSR2 freezes it (nothing answered or sent) or thaws it again,
// so that a lost session and a stalled download can be tried by hand.
#include "BackupFixture.h"
#include "LoopbackCloudServer.h"
#include "MediaFixture.h"
#include "RecordFixture.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
const QString kDemoAccount = QStringLiteral("demo@example.com");
const QString kTwoFactorAccount = QStringLiteral("twofactor@example.com");
const QString kDemoPassword = QStringLiteral("demo-password");

// Carries signals into the event loop: onSignal() writes to end 1 and the notifier in main() reads
// end 0. If pipe() fails, main() installs no handlers and the signals keep their default action.
int g_signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    // A signal handler may call only async-signal-safe functions, so it sends one letter and
    // leaves printing and all work on the server to the notifier. SIGINT and SIGTERM both end up
    // as 'q'.
    const char c = sig == SIGUSR1 ? 'r' : sig == SIGUSR2 ? 'f' : 'q';
    ssize_t ignored = ::write(g_signalPipe[1], &c, 1);
    (void)ignored;
}

// A real, decodable JPEG of a photo-like size (a colour field with grain, so
// it does not compress to nothing) carrying an EXIF capture date.
QByteArray photo(int index, int width, int height, const QDateTime& taken)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Seeded from the index, so a picture gets the same grain on every run while the pictures of
    // one roll differ.
    QRandomGenerator grain(quint32(index + 1));
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // bounded(48) gives 0 to 47, so the noise runs from -24 to 23. The qBound() calls
            // below hold a channel of 250 + 23 at 255; qRgb() would otherwise keep only the low
            // eight bits and turn 273 into 17.
            const int noise = int(grain.bounded(48)) - 24;
            // Each channel is a ramp shifted by the index, so neighbouring pictures differ in
            // colour too. At x = 800 of 1600 with index 2, red is 127 + 106 = 233 before the
            // noise.
            const int r = (x * 255 / width + index * 53) % 256;
            const int g = (y * 255 / height + index * 29) % 256;
            const int b = ((x + y) * 128 / (width + height) + index * 71) % 256;
            line[x] = qRgb(qBound(0, r + noise, 255), qBound(0, g + noise, 255), qBound(0, b + noise, 255));
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 88))
        return QByteArray();
    QByteArray jpeg = buffer.data();
    // The EXIF segment of the fixture's JPEG, placed after the JFIF header.
    const QByteArray withDate = MediaFixture::jpeg(taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")), 0);
    // Bytes 4 and 5 hold the segment's big-endian length, which counts itself but not the two
    // marker bytes before it, hence the added 2. A length field of 98 means 100 bytes to copy,
    // starting at offset 2, right after the start-of-image marker.
    const int app1Length = 2 + ((uchar(withDate.at(4)) << 8) | uchar(withDate.at(5)));
    const QByteArray app1 = withDate.mid(2, app1Length);
    // Offset 2 serves when there is no JFIF header. Otherwise that header's marker (FF E0) stands
    // at 2 and its length at 4, so the first byte after it is at 4 + length: a length of 16 gives
    // 20. The size test comes first because at() must not read past the end.
    int at = 2;
    if (jpeg.size() > 6 && uchar(jpeg.at(2)) == 0xFF && uchar(jpeg.at(3)) == 0xE0)
        at = 4 + ((uchar(jpeg.at(4)) << 8) | uchar(jpeg.at(5)));
    jpeg.insert(at, app1);
    return jpeg;
}

// Camera-roll pictures and their Photos library.
QList<BackupFixture::File> cameraRoll(int count, int width, int height, const QDateTime& first)
{
    QList<BackupFixture::File> out;
    QList<MediaFixture::Asset> assets;
    for (int i = 0; i < count; ++i) {
        MediaFixture::Asset a;
        a.directory = QStringLiteral("DCIM/100APPLE");
        a.fileName = QStringLiteral("IMG_%1.JPG").arg(1001 + i);
        // Pictures are 90 minutes apart, so twelve of them span 16.5 hours. Callers choose a first
        // date far enough back for the last picture to come before the backup date.
        a.created = first.addSecs(qint64(i) * 5400);
        a.trashedState = i == count - 1 ? 1 : 0;  // one waits in Recently Deleted
        assets << a;
        // The path is built from the same directory and file name as the asset, so that the
        // library's entry and the picture in the backup agree.
        out << BackupFixture::File(QStringLiteral("CameraRollDomain"),
                                   QStringLiteral("Media/") + a.directory + QLatin1Char('/') + a.fileName,
                                   photo(i, width, height, a.created));
    }
    // Built after the loop because it needs the complete asset list. If it fails, the pictures are
    // still returned, without a library.
    const SqliteFixture::Files library = MediaFixture::photosDb(assets);
    if (library.ok)
        out << BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/PhotoData/Photos.sqlite"),
                                   library.db);
    return out;
}

// Builds the bookmarks and history databases independently, so a failure of one leaves the other
// in the result. Visits are counted back from the given time, and the first address is listed
// twice, two hours and one hour before it.
QList<BackupFixture::File> safari(const QDateTime& when)
{
    QList<BackupFixture::File> out;
    const SqliteFixture::Files bookmarks = MediaFixture::bookmarksDb({
        {0, -1, 1, QStringLiteral("Root"), QString(), 0},
        {1, 0, 1, QStringLiteral("BookmarksBar"), QString(), 0},
        {2, 1, 0, QStringLiteral("Example"), QStringLiteral("https://example.com/"), 0},
        {3, 1, 0, QStringLiteral("Weather"), QStringLiteral("https://weather.example.org/today"), 0},
        {4, 1, 0, QStringLiteral("Recipes"), QStringLiteral("https://food.example.net/soup"), 1},
    });
    if (bookmarks.ok)
        out << BackupFixture::File(QStringLiteral("HomeDomain"), QStringLiteral("Library/Safari/Bookmarks.db"),
                                   bookmarks.db);
    const SqliteFixture::Files history = MediaFixture::historyDb({
        {QStringLiteral("https://example.com/"), QStringLiteral("Example Domain"), when.addSecs(-7200)},
        {QStringLiteral("https://example.com/"), QStringLiteral("Example Domain"), when.addSecs(-3600)},
        {QStringLiteral("https://news.example.org/"), QStringLiteral("News"), when.addSecs(-600)},
    });
    if (history.ok)
        out << BackupFixture::File(QStringLiteral("HomeDomain"), QStringLiteral("Library/Safari/History.db"),
                                   history.db);
    return out;
}

// Writes the two demo backups under root; their folders, or empty on failure.
QStringList writeDemo(const QString& root)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Counted back from the present, a little over a day, so the phone's backup looks recent
    // whenever the program is run; the tablet's date below is fixed. Going through seconds drops
    // the milliseconds.
    const QDateTime recent = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() - 86400 - 1234, Qt::UTC);

    BackupFixture::Options phone;
    phone.udid = QStringLiteral("00008120-000A1B2C3D4E5F60");
    phone.deviceName = QStringLiteral("Anna's iPhone");
    phone.productType = QStringLiteral("iPhone15,2");
    phone.productVersion = QStringLiteral("17.2");
    phone.serialNumber = QStringLiteral("F2LXK0DEMO01");
    phone.lastBackupDate = recent;
    phone.files = RecordFixture::files(RecordFixture::Generation::New) + safari(recent)
        + cameraRoll(12, 1600, 1200, recent.addDays(-20));

    // The older tablet: contacts, notes, calendar and a few pictures.
    BackupFixture::Options tablet;
    tablet.udid = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f9012345678");
    tablet.deviceName = QStringLiteral("Anna's iPad");
    tablet.productType = QStringLiteral("iPad7,5");
    tablet.productVersion = QStringLiteral("12.4");
    tablet.serialNumber = QStringLiteral("DMPXK0DEMO02");
    tablet.lastBackupDate = QDateTime(QDate(2023, 6, 12), QTime(18, 30, 0), Qt::UTC);
    // The older record set is cut down by path to make the smaller backup: contains() matches
    // anywhere in the path, startsWith() only at its beginning. A fixture file that matches none
    // of these tests is left out silently.
    for (const BackupFixture::File& f : RecordFixture::files(RecordFixture::Generation::Old)) {
        if (f.relativePath.contains(QLatin1String("AddressBook")) || f.relativePath.contains(QLatin1String("Notes"))
            || f.relativePath.startsWith(QLatin1String("NoteStore")) || f.relativePath.startsWith(QLatin1String("Media/MEDIA"))
            || f.relativePath.contains(QLatin1String("Calendar")))
            tablet.files << f;
    }
    tablet.files += cameraRoll(3, 1024, 768, tablet.lastBackupDate.addDays(-3));

    QStringList out;
    for (const BackupFixture::Options& o : {phone, tablet}) {
        const BackupFixture::Result r = BackupFixture::write(root, o);
        // One failed write gives up both backups, as main() takes an empty list for failure.
        // Whatever was already written goes with the temporary folder.
        if (!r.ok)
            return QStringList();
        out << r.path;
    }
    return out;
}

// Divides in floating point to keep the fraction: 1572864 bytes become "1.5 MiB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}
} // namespace

// Returns 2 for unusable arguments and 1 when the demo backups or the port cannot be set up;
// otherwise the result of the event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the cloud backup protocol on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."), QStringLiteral("N"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("latency"), QStringLiteral("Delay before every answer."), QStringLiteral("MS"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("rate"), QStringLiteral("Bytes per second of file contents (0: unlimited)."),
                      QStringLiteral("BYTES_PER_S"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("data"), QStringLiteral("Serve the iTunes-format backups under this folder."),
                      QStringLiteral("FOLDER")});
    parser.process(app);
    bool okPort = false, okLatency = false, okRate = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&okPort);
    const int latency = parser.value(QStringLiteral("latency")).toInt(&okLatency);
    const qint64 rate = parser.value(QStringLiteral("rate")).toLongLong(&okRate);
    // A number that does not parse or does not fit its type clears its flag. The port needs an
    // upper limit as well: 65536 fits a uint, but the cast to quint16 below would make it 0, which
    // asks for any free port.
    if (!okPort || port > 65535 || !okLatency || latency < 0 || !okRate || rate < 0) {
        std::fprintf(stderr, "usage: kal-cloud-server [--port N] [--latency MS] [--rate BYTES_PER_S] [--data FOLDER]\n");
        return 2;
    }

    // Declared before the server, so on return from main() the server is destroyed first and the
    // folder it serves from is removed afterwards. With --data it is made as well but stays empty.
    QTemporaryDir demoRoot;
    QStringList folders;
    if (parser.isSet(QStringLiteral("data"))) {
        const QDir data(parser.value(QStringLiteral("data")));
        if (!data.exists()) {
            std::fprintf(stderr, "no such folder: %s\n", qPrintable(data.path()));
            return 2;
        }
        // Looks one level deep only, in name order. Whether a folder really is a backup that can
        // be served is left to addBackup() further down, which gives the reason when it refuses
        // one.
        for (const QFileInfo& entry : data.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            // QDir::Dirs also lists links that lead to folders, so they are sorted out here, with
            // a message rather than silently.
            if (entry.isSymLink())
                std::fprintf(stderr, "not served: %s (a link)\n", qPrintable(entry.filePath()));
            else
                folders << entry.absoluteFilePath();
        }
    } else {
        if (!demoRoot.isValid()) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            return 1;
        }
        std::printf("Writing the demo backups...\n");
        // Flushed because drawing and compressing the pictures takes a while, and a stdout that
        // goes to a pipe or file would hold the line back.
        std::fflush(stdout);
        folders = writeDemo(demoRoot.path());
        if (folders.isEmpty()) {
            std::fprintf(stderr, "cannot write the demo backups\n");
            return 1;
        }
    }

    LoopbackCloudServer server{quint16(port)};
    // A listening server reports its real port even when 0 was asked for, so 0 here means it could
    // not listen. For the same reason the address printed later comes from server.url(), not from
    // the option.
    if (server.port() == 0) {
        std::fprintf(stderr, "port %u is taken\n", port);
        return 1;
    }
    server.setLatency(latency);
    server.setRateLimit(rate);
    server.addAccount(kDemoAccount, kDemoPassword);
    server.addAccount(kTwoFactorAccount, kDemoPassword, true);
    // Every backup goes to the first demo account; the two-factor one gets none, as its sign-in is
    // refused. A folder that is turned down is reported and passed over, so the server starts even
    // if none is left.
    for (const QString& folder : folders) {
        QString why;
        if (!server.addBackup(kDemoAccount, folder, QString(), &why))
            std::fprintf(stderr, "not served: %s (%s)\n", qPrintable(folder), qPrintable(why));
    }

    std::printf("Cloud backup service on %s\n", qPrintable(server.url()));
    std::printf("Accounts:\n  %s / %s\n  %s / %s (two-factor authentication on: sign-in is refused)\n",
                qPrintable(kDemoAccount), qPrintable(kDemoPassword), qPrintable(kTwoFactorAccount),
                qPrintable(kDemoPassword));
    std::printf("Backups of %s:\n", qPrintable(kDemoAccount));
    // Asks the server instead of going through the folders again, so the list shows what is really
    // served. The size is the sum over the files of each backup.
    for (const LoopbackCloudServer::BackupInfo& b : server.backups(kDemoAccount)) {
        qint64 bytes = 0;
        const QList<LoopbackCloudServer::File> files = server.files(b.id);
        for (const LoopbackCloudServer::File& f : files)
            bytes += f.size;
        std::printf("  %s  %s (%s, iOS %s), %s, %d files, %s\n", qPrintable(b.id), qPrintable(b.deviceName),
                    qPrintable(b.productType), qPrintable(b.iosVersion),
                    qPrintable(QDateTime::fromSecsSinceEpoch(b.backupTime, Qt::UTC).toString(Qt::ISODate)),
                    int(files.size()), qPrintable(megabytes(bytes)));
    }
    if (latency > 0 || rate > 0)
        std::printf("Latency %d ms, file contents at %lld bytes/s\n", latency, static_cast<long long>(rate));
    std::printf("Set the iCloud server to %s in Preferences; stop with Ctrl+C.\n", qPrintable(server.url()));
    std::printf("kill -USR1 %lld restarts the server, kill -USR2 %lld freezes or thaws it.\n",
                static_cast<long long>(QCoreApplication::applicationPid()),
                static_cast<long long>(QCoreApplication::applicationPid()));
    // Whoever reads the output through a pipe needs the address and process number now, before the
    // event loop takes over.
    std::fflush(stdout);

    // Ctrl+C and SIGTERM end the event loop so the demo folder is removed.
    if (::pipe(g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        // The server is captured by reference. That holds because the notifier acts only while
        // exec() runs, and the server lives until main() returns.
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&server] {
            char c = 'q';
            // Takes one letter for each activation; letters still in the pipe make the notifier
            // fire again, so signals in quick succession are handled in turn. A failed read counts
            // as a request to quit.
            if (::read(g_signalPipe[0], &c, 1) != 1 || c == 'q') {
                QCoreApplication::quit();
            } else if (c == 'r') {
                server.restart();
                std::printf("Restarted: every session and connection is gone.\n");
            } else {
                server.setFrozen(!server.isFrozen());
                // Reads the state again after the switch, so the message tells what now applies.
                std::printf(server.isFrozen() ? "Frozen: nothing is answered or sent.\n" : "Thawed.\n");
            }
            std::fflush(stdout);
        });
        // Installed last, once the pipe and its reader exist: a handler that ran earlier would
        // write to descriptor -1 and the signal would be lost.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGUSR1, onSignal);
        std::signal(SIGUSR2, onSignal);
    }
    return app.exec();
}
