// Not a test: the program's own window at its default size, with the skin,
// showing what the iTunes source says about backup copies (under Xvfb, say).
// Saves PNGs into <out>:
//   <skin>-refused-list.png    the empty list naming the folders it could not open
//   <skin>-partial-list.png    the list with a partial copy, its row's tooltip shown
//   <skin>-refused-folder.png  the message after choosing an encrypted copy without Manifest.plist
//   <skin>-missing-files.png   the message after scanning a partial copy that lacks files
// Usage: itunes_copies_demo <out folder> [skin]
#include "BackupFixture.h"
#include "CiTunesBackupManager.h"
#include "FileFilterConfiguration.h"
#include "Framework.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "RecordFixture.h"
#include "frmRecoverReview.h"
#include "frmRecoverStartup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <cstdio>

namespace {

void saveScreen(const QString& path)
{
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1100, 760).save(path);
    std::printf("saved %s\n", qPrintable(path));
}

QString makeBackup(const QString& root, const QString& udid, bool encrypted, const QString& name)
{
    BackupFixture::Options o;
    o.udid = udid;
    o.deviceName = name;
    o.productVersion = QStringLiteral("14.3");
    o.encrypted = encrypted;
    o.password = QStringLiteral("demo");
    if (!encrypted)
        o.files = RecordFixture::files(RecordFixture::Generation::New);
    return BackupFixture::write(root, o).path;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    int count = argc;
    Framework::init(2, count, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: itunes_copies_demo <out folder> [skin]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString skin = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("default");
    FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI));
    JxResourceMgr::instance()->setCurrentSkin(skin);

    // Folders the list cannot open: one still being written, one encrypted
    // copy without its Manifest.plist.
    const QString refusedRoot = home.filePath(QStringLiteral("refused"));
    BackupFixture::Options busy;
    busy.udid = QStringLiteral("00008030-001A2B3C4D5E0001");
    busy.snapshotState = QStringLiteral("new");
    BackupFixture::write(refusedRoot, busy);
    const QString encryptedCopy =
        makeBackup(refusedRoot, QStringLiteral("00008030-001A2B3C4D5E0002"), true, QStringLiteral("Anna"));
    QFile::remove(encryptedCopy + QStringLiteral("/Manifest.plist"));
    QFile::remove(encryptedCopy + QStringLiteral("/Status.plist"));
    // A partial copy that lacks the messages and the calendar.
    const QString partialRoot = home.filePath(QStringLiteral("partial"));
    const QString partial =
        makeBackup(partialRoot, QStringLiteral("00008030-001A2B3C4D5E0003"), false, QStringLiteral("Mira's iPhone"));
    for (const QString& f : {QStringLiteral("Status.plist"), QStringLiteral("Manifest.plist")})
        QFile::remove(partial + QLatin1Char('/') + f);
    QFile::remove(BackupFixture::storedPath(partial, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db")));
    QFile::remove(BackupFixture::storedPath(partial, QStringLiteral("HomeDomain"),
                                            QStringLiteral("Library/Calendar/Calendar.sqlitedb")));

    CiTunesBackupManager::getInstance()->setSearchRoots({refusedRoot});
    auto* refusedWindow = new MainWindowBase;
    refusedWindow->loadDefaultWindowPos(0, 0, false);
    refusedWindow->move(0, 0);
    refusedWindow->show();

    MainWindowBase* window = nullptr;
    int step = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++step;
        if (step == 10) {
            refusedWindow->mainWindow()->onShowMainWindow(0);
            refusedWindow->mainWindow()->startScreen()->showiTunesPage();
        } else if (step == 25) {
            saveScreen(out + QStringLiteral("/%1-refused-list.png").arg(skin));
            // Choosing the encrypted copy by hand: the message says why not.
            // (Later, so its message's own loop does not run inside this tick.)
            QTimer::singleShot(0, [&] { refusedWindow->mainWindow()->slStartiTunes(encryptedCopy); });
        } else if (step > 25 && step < 60) {
            // (runs inside the message's own loop)
            static int seenAt = -1;
            if (auto* box = qobject_cast<JxMessageBox*>(QApplication::activeModalWidget())) {
                if (seenAt < 0)
                    seenAt = step;
                box->move(refusedWindow->geometry().center() - QPoint(box->width() / 2, box->height() / 2));
                if (step - seenAt == 5) {
                    saveScreen(out + QStringLiteral("/%1-refused-folder.png").arg(skin));
                    box->accept();
                    step = 60;
                }
            }
        } else if (step == 61) {
            delete refusedWindow;
            refusedWindow = nullptr;
            CiTunesBackupManager::getInstance()->setSearchRoots({partialRoot});
            window = new MainWindowBase;
            window->loadDefaultWindowPos(0, 0, false);
            window->move(0, 0);
            window->show();
        } else if (step == 70) {
            window->mainWindow()->onShowMainWindow(0);
            window->mainWindow()->startScreen()->showiTunesPage();
        } else if (step == 85) {
            auto* table = window->findChild<QTableWidget*>(QStringLiteral("tbliTunesBackup"));
            const QRect cell = table->visualItemRect(table->item(0, 0));
            QToolTip::showText(table->viewport()->mapToGlobal(cell.center()), table->item(0, 0)->toolTip(), table);
        } else if (step == 92) {
            saveScreen(out + QStringLiteral("/%1-partial-list.png").arg(skin));
            QToolTip::hideText();
            QTimer::singleShot(0, [&] { window->mainWindow()->slStartiTunes(0u); });
        } else if (step > 92) {
            // The locked note's password question is passed over.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                if (!qobject_cast<JxMessageBox*>(dialog))
                    dialog->reject();
            static int seenAt = -1;
            if (auto* box = qobject_cast<JxMessageBox*>(QApplication::activeModalWidget())) {
                if (seenAt < 0)
                    seenAt = step;
                box->move(window->geometry().center() - QPoint(box->width() / 2, box->height() / 2));
                if (step - seenAt == 5) {
                    saveScreen(out + QStringLiteral("/%1-missing-files.png").arg(skin));
                    box->accept();
                    tick.stop();
                    QTimer::singleShot(500, [] { QApplication::exit(0); });
                }
            } else if (step > 900) {
                std::fprintf(stderr, "no message after the scan\n");
                QApplication::exit(1);
            }
        }
    });
    tick.start(100);
    const int r = QApplication::exec();
    delete window;
    return r;
}
