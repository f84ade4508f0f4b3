// Not a test: shows each dialog of a recovery over a table in a real window
// and saves a picture of the screen for each, for looking at them by hand.
// Usage: dialogskins_demo SKIN OUTPUT_FOLDER (run it on an X display).

#include "DialogGallery.h"

#include "JxFileDialog.h"
#include "JxResourceMgr.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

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
    host.setGeometry(20, 20, 1000, 680);
    host.show();
    QTest::qWait(300);

    for (const GalleryDialog& entry : galleryDialogs()) {
        QWidget* w = entry.make(&host);
        QMetaObject::invokeMethod(w, "show");
        if (w->isWindow()) {
            w->adjustSize();
            w->move(host.geometry().center() - QPoint(w->width() / 2, w->height() / 2));
        } else {
            // A pop-up inside the window keeps the size it gives itself, as
            // in the review.
            w->move(20, host.height() - w->height() - 20);
            w->raise();
        }
        QTest::qWait(400);
        QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1040, 720)
            .save(QStringLiteral("%1/%2_%3.png").arg(out, skin, entry.name));
        delete w;
    }

    // The file chooser, as "Select" of a firmware opens it.
    JxFileDialog::openFileName(&host, QStringLiteral("Select firmware"), QString(),
                               QStringLiteral("Firmware files (*.ipsw);;All files (*)"), &host, [](const QString&) {});
    QTest::qWait(600);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("JxFileChooser") && w->isVisible())
            w->move(host.geometry().center() - QPoint(w->width() / 2, w->height() / 2));
    QTest::qWait(400);
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1040, 720)
        .save(QStringLiteral("%1/%2_filechooser.png").arg(out, skin));
    return 0;
}
