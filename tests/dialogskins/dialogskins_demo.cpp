// Not a test: shows each dialog of a recovery over a table in a real window
// and saves a picture of the screen for each, for looking at them by hand.
// Usage: dialogskins_demo SKIN OUTPUT_FOLDER (run it on an X display).

#include "DialogGallery.h"

#include "TestClock.h"
#include "DlgStartRecover.h"
#include "JxFileDialog.h"
#include "JxMainWindowBase.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "JxSingleInstance.h"
#include "dlgExitDFU.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPixmap>
#include <QScreen>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

namespace {
// The program's default window size.
const QSize kWindow(1042, 708);

// Every visible window exposed and painted now: the paint reaches the X
// server before the grab that follows asks it for the screen.
void paintAll()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) {
            QTest::qWaitForWindowExposed(w);
            w->repaint();
        }
}

void shoot(const QString& out, const QString& skin, const QString& name)
{
    paintAll();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, 0, 0, kWindow.width() + 40, kWindow.height() + 40)
        .save(QStringLiteral("%1/%2_%3.png").arg(out, skin, name));
}

void centre(QWidget* w, const QWidget& over)
{
    w->move(over.geometry().center() - QPoint(w->width() / 2, w->height() / 2));
}

QWidget* shownWindow(const char* objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(objectName) && w->isVisible())
            return w;
    return nullptr;
}

// A chooser lists its folder from a thread of its own: the picture waits for
// the list (an empty folder never fills it, hence the bound).
void waitForListing(QWidget* chooser)
{
    auto* browser = chooser->findChild<QFileDialog*>(QStringLiteral("JxFileChooserBrowser"));
    auto* model = browser ? browser->findChild<QFileSystemModel*>() : nullptr;
    if (!model)
        return;
    bool loaded = false;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, chooser, [&loaded] { loaded = true; });
    const QModelIndex root = model->index(browser->directory().absolutePath());
    QTest::qWaitFor([&] { return loaded || model->rowCount(root) > 0; }, 5000);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES);
    QApplication app(argc, argv);
    const QString skin = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("default");
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    JxResourceMgr::instance()->setCurrentSkin(skin);
    QDir().mkpath(out);

    // A stand-in for the review: a window full of table rows under the dialog.
    QWidget host;
    host.setObjectName(QStringLiteral("MainWindowBase"));
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(40, 4, &host);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Size"),
                                      QStringLiteral("Path")});
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("row %1, column %2").arg(r).arg(c)));
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    host.setGeometry(QRect(QPoint(20, 20), kWindow));
    host.show();

    for (const GalleryDialog& entry : galleryDialogs()) {
        QWidget* w = entry.make(&host);
        QMetaObject::invokeMethod(w, "show");
        if (w->isWindow()) {
            w->adjustSize();
            centre(w, host);
        } else {
            // A pop-up inside the window keeps the size it gives itself, as
            // in the review.
            w->move(20, host.height() - w->height() - 20);
            w->raise();
        }
        shoot(out, skin, entry.name);
        delete w;
    }

    // The file chooser, as "Select" of a firmware opens it.
    JxFileDialog::openFileName(&host, QStringLiteral("Select firmware"), QString(),
                               QStringLiteral("Firmware files (*.ipsw);;All files (*)"), &host, [](const QString&) {});
    if (QWidget* chooser = shownWindow("JxFileChooser")) {
        centre(chooser, host);
        waitForListing(chooser);
        shoot(out, skin, QStringLiteral("filechooser"));
        delete chooser;
    }

    // The output folder dialog with its folder chooser over it, then a
    // folder that cannot be written to.
    {
        auto* dlg = new DlgStartRecover(&host, DlgStartRecover::ModeRecover);
        dlg->show();
        dlg->adjustSize();
        centre(dlg, host);
        dlg->findChild<QToolButton*>(QStringLiteral("btnOutputFolderBrowse"))->click();
        // Where the program puts them: the chooser and the box over the dialog.
        if (QWidget* chooser = shownWindow("JxFileChooser")) {
            waitForListing(chooser);
            shoot(out, skin, QStringLiteral("outputfolder_chooser"));
            delete chooser;
        }
        JxFileDialog::pushChosenPath(QStringLiteral("/proc/no-such-folder"));
        dlg->findChild<QToolButton*>(QStringLiteral("btnOutputFolderBrowse"))->click();
        QTest::qWaitFor([] { return shownWindow("JxMessageBox") != nullptr; }, 5000);
        if (QWidget* box = shownWindow("JxMessageBox")) {
            shoot(out, skin, QStringLiteral("outputfolder_notwritable"));
            delete box;
        }
        delete dlg;
    }

    // The wait for the reboot out of scanning mode, and its failure. The
    // dialog's delays stand still on a test clock: no reboot is asked for.
    {
        TestClock clock;
        auto* wait = new dlgExitDFU(&host);
        wait->show();
        centre(wait, host);
        shoot(out, skin, QStringLiteral("exitdfu_wait"));
        wait->slRebootResult(4);
        if (QWidget* box = shownWindow("JxMessageBox")) {
            shoot(out, skin, QStringLiteral("exitdfu_failed"));
            if (auto* ok = box->findChild<QPushButton*>())
                ok->click();
        }
        bool closed = false;
        QObject::connect(wait, &QDialog::finished, [&closed] { closed = true; });
        clock.advance(100);
        qInfo("exit wait closed after the box: %s", closed ? "yes" : "no");
        delete wait;
    }

    // The About dialog as the main menu opens it: without waiting, over the
    // program's window frame.
    {
        JxMainWindowBase frame;
        frame.setGeometry(host.geometry());
        frame.show();
        frame.showAbout();
        if (QWidget* about = shownWindow("JxAboutDialog")) {
            about->adjustSize();
            centre(about, host);
            shoot(out, skin, QStringLiteral("about"));
            // A second start brings the window forward: without a window
            // manager, About must come up with it, not stay behind it.
            frame.raise();
            JxSingleInstance::bringForward(&frame);
            shoot(out, skin, QStringLiteral("about_brought_forward"));
            delete about;
        }
    }
    return 0;
}
