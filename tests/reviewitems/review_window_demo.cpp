// Not a test: the program's own window at its default size, with the skin,
// for looking at screens by hand (under Xvfb, say). Saves PNGs into <out>:
// the iTunes backup list, then the review of <backup folder> with each kind
// of <kinds> selected; prints the review's sizes and each table's column
// widths beside what their texts need. With "stop" after the kinds, the
// loading page is saved while the scan runs, the scan is stopped (the stop
// question answered Yes) and the pictures of the stopped review follow; with
// "restore" the backup is opened as a local backup is, in restore mode; with
// "home" the title bar's home button is pressed on the loaded review and the
// screen is saved with the go-home question open over the window; with
// "deleted" a contact and a message thread rebuilt from deleted pages are
// added to the loaded scan (as a phone with overwritten records gives them),
// so the banner about deleted records shows on those kinds too.
// An encrypted backup's password is typed from KAL_DEMO_PASSWORD.
// For a kind of photos, the details pop-up (name, size, date taken) of the
// first two pictures is opened by a click on each one's detail button and
// saved too (review-kindNN-detail1/2-<skin>.png), then the first picture is
// opened in the picture viewer by a double-click, saved as it opens
// (review-kindNN-viewer-opening-<skin>.png; "opening-loaded" when its picture
// was read already) and once its picture shows (review-kindNN-viewer-<skin>.png).
// Each message box the review shows is saved over the window
// (review-messageN-<skin>.png) and closed.
// Usage: review_window_demo <backup folder> <out folder> [skin] [kinds, e.g. 6,8,9] [stop | restore | home | deleted]
#include "BoxAnswers.h"
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "FrmDetailInfo.h"
#include "JxMessageBox.h"
#include "ThreadLoadData.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "Framework.h"
#include "JxResourceMgr.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "frmRecoverReview.h"
#include "frmRecoverStartup.h"
#include "dlgPreviewImage.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>

namespace {

void save(QWidget* w, const QString& path)
{
    w->grab().save(path);
    std::printf("saved %s\n", qPrintable(path));
}

void describeTable(frmRecoverReview* review)
{
    auto* table = review->findChild<QTableView*>(QStringLiteral("tblData"));
    if (!table || !table->isVisible() || !table->model())
        return;
    std::printf("  review %dx%d, table %d wide (viewport %d), horizontal bar %s\n", review->width(), review->height(),
                table->width(), table->viewport()->width(),
                table->horizontalScrollBar()->isVisible() ? "SHOWN" : "hidden");
    for (const char* name : {"frmTableData", "stackedDataList", "tblData", "frmDetailSwitch", "frmDetailBg", "stackedDetail"})
        if (auto* w = review->findChild<QWidget*>(QLatin1String(name)))
            std::printf("  %-16s at %d,%d, %dx%d, hint %d, min hint %d, max %d\n", name, w->mapTo(review, QPoint()).x(),
                        w->mapTo(review, QPoint()).y(), w->width(), w->height(), w->sizeHint().width(),
                        w->minimumSizeHint().width(), w->maximumWidth());
    const QFontMetrics fm(table->font());
    for (int c = 0; c < table->model()->columnCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < qMin(20, table->model()->rowCount()); ++r)
            widest = qMax(widest, fm.horizontalAdvance(table->model()->index(r, c).data().toString()));
        std::printf("  column %d %-12s width %4d, widest text %4d\n", c,
                    qPrintable(table->model()->headerData(c, Qt::Horizontal).toString()), table->columnWidth(c),
                    widest);
    }
}

// Clicks the detail button of the tile at `row` of the thumbnail view (the
// bottom right of its picture) as a user does; true once the pop-up shows.
// The button's place is found by trying points from the tile's right edge
// inwards over its picture, where a click does nothing else.
bool openDetail(frmRecoverReview* review, int row)
{
    auto* view = review->findChild<QListView*>(QStringLiteral("lstData"));
    auto* detail = review->findChild<FrmDetailInfo*>();
    if (!view || !view->isVisible() || !view->model() || !detail || row >= view->model()->rowCount())
        return false;
    const QRect tile = view->visualRect(view->model()->index(row, 0));
    for (int y = tile.top() + tile.height() * 3 / 4; y > tile.top(); y -= 3) {
        for (int x = tile.right() - 1; x > tile.center().x(); x -= 3) {
            const QPoint at(x, y);
            QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &press);
            QApplication::sendEvent(view->viewport(), &release);
            if (detail->isShown())
                return true;
        }
    }
    return false;
}

// Double-clicks the first picture's tile, which opens the picture viewer;
// true once the viewer is up.
bool openViewer(frmRecoverReview* review)
{
    auto* view = review->findChild<QListView*>(QStringLiteral("lstData"));
    if (!view || !view->isVisible() || !view->model() || view->model()->rowCount() == 0)
        return false;
    const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
    return qobject_cast<dlgPreviewImage*>(QApplication::activeModalWidget()) != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    int count = argc;
    Framework::init(2, count, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: review_window_demo <backup folder> <out folder> [skin] [kinds]\n");
        return 2;
    }
    const QString backup = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    const QString skin = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("default");
    QList<int> kinds;
    if (argc > 4) {
        for (const QString& k : QString::fromLocal8Bit(argv[4]).split(QLatin1Char(',')))
            kinds << k.toInt();
    } else {
        for (int k = 0; k < DT_Count; ++k)
            kinds << k;
    }
    const bool stop = argc > 5 && qstrcmp(argv[5], "stop") == 0;
    const bool restore = argc > 5 && qstrcmp(argv[5], "restore") == 0;
    const bool home = argc > 5 && qstrcmp(argv[5], "home") == 0;
    const bool deleted = argc > 5 && qstrcmp(argv[5], "deleted") == 0;
    const QString suffix = stop ? QStringLiteral("-stopped") : restore ? QStringLiteral("-restore") : QString();
    FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI));
    JxResourceMgr::instance()->setCurrentSkin(skin);

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.show();
    MainWindow* main = window.mainWindow();
    frmRecoverReview* review = main->reviewScreen();

    int step = 0;
    int kindIndex = 0;
    int stopAt = -1;
    int homeAskedAt = -1;
    int detailRow = -1;  // the tile whose details are open
    int detailAt = -1;
    int viewerAt = -1;  // the step the picture viewer was opened at
    int boxAt = -1;     // the step the open message box was first seen at
    int boxes = 0;      // message boxes saved
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++step;
        if (home && homeAskedAt > 0) {
            // The question is open over the window: the screen as the user
            // sees it, cut to the window.
            if (step - homeAskedAt < 10)
                return;
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0).copy(window.frameGeometry());
            const QString path = out + QStringLiteral("/review-gohome-%1.png").arg(skin);
            shot.save(path);
            std::printf("saved %s\n", qPrintable(path));
            tick.stop();
            QApplication::quit();
            return;
        }
        if (home && step > 30 && review->isLoadingFinished()) {
            main->onTitleButtonClicked();
            homeAskedAt = step;
            return;
        }
        // An encrypted backup's password comes from KAL_DEMO_PASSWORD,
        // typed into its dialog.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("editCode"));
            if (code && !qEnvironmentVariableIsEmpty("KAL_DEMO_PASSWORD")) {
                if (code->text().isEmpty()) {
                    code->setText(qEnvironmentVariable("KAL_DEMO_PASSWORD"));
                    emit code->textEdited(code->text());
                    emit code->returnPressed();
                }
                return;
            }
        }
        // A message the review shows (what the scan could not read, say) is
        // saved as the user sees it over the window, then closed.
        if (auto* box = qobject_cast<JxMessageBox*>(QApplication::activeModalWidget())) {
            if (boxAt < 0)
                boxAt = step;
            if (step - boxAt < 10)
                return;
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0).copy(window.frameGeometry());
            const QString path = out + QStringLiteral("/review-message%1-%2.png").arg(++boxes).arg(skin);
            shot.save(path);
            std::printf("saved %s\n", qPrintable(path));
            boxAt = -1;
            box->reject();
            return;
        }
        // A question the review asks (the notes password) is answered
        // with Cancel: the demo looks at the screens, not at the dialogs.
        // The picture viewer it opens itself stays until it was saved.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (!qobject_cast<dlgPreviewImage*>(dialog))
                dialog->reject();
        if (step == 10) {
            main->onShowMainWindow(0);
            main->startScreen()->showiTunesPage();
        } else if (step == 30) {
            save(&window, out + QStringLiteral("/itunes-list-%1.png").arg(skin));
            // The scan to stop is held where its reading begins (once the
            // backup was opened), and let go a moment before Stop is pressed.
            if (stop)
                QObject::connect(review, &frmRecoverReview::sgStartAnswered, review, [review] {
                    if (ThreadLoadData* thread = review->loadingThread())
                        QObject::connect(thread, &ThreadLoadData::signalRangeChanged, thread,
                                         [thread] { thread->pause(); }, Qt::DirectConnection);
                });
            if (restore)
                main->onShowBRBackup(backup, {});
            else
                main->slStartiTunes(backup);
        } else if (stop && step > 30 && review->isLoading() && review->loadingThread()
                   && review->loadingThread()->isPaused() && stopAt < 0) {
            // Held: the loading page, then the scan goes on for a moment and
            // is stopped.
            if (stopAt < 0) {
                save(&window, out + QStringLiteral("/review-loading-%1.png").arg(skin));
                stopAt = 1;
                // Stop as soon as the first kind has rows.
                auto* watch = new QTimer(review);
                QObject::connect(watch, &QTimer::timeout, review, [review, watch] {
                    VqData* photos = review->resultStore() ? review->resultStore()->getVqData(DT_CameraRoll) : nullptr;
                    if (!review->isLoading() || (photos && photos->allCount(0) > 0)) {
                        watch->stop();
                        if (review->isLoading()) {
                            BoxAnswers::pushAnswer(JxMessageBox::Yes);
                            review->findChild<QToolButton*>(QStringLiteral("btnTopLoadingStop"))->click();
                        }
                    }
                });
                watch->start(1);
                review->loadingThread()->resume();
            }
        } else if (step > 30 && review->isLoadingFinished()) {
            if (kindIndex >= kinds.size()) {
                tick.stop();
                QApplication::quit();
                return;
            }
            static int shownAt = -1;
            if (shownAt < 0) {
                if (kindIndex == 0 && deleted) {
                    auto* record = new VqContactPrivate;
                    record->setHeaderText(0, QStringLiteral("Deleted Person"));
                    record->setHeaderText(5, QStringLiteral("Old Company"));
                    record->addProperty(new VqContactProperty(3, QStringLiteral("3"), QStringLiteral("_$!<Mobile>!$_"),
                                                              {QStringLiteral("+1 (555) 010-9999")}));
                    review->resultStore()->getVqData(DT_Contact)->addItem(new VqContactItem(
                        {QStringLiteral("Deleted Person"), QStringLiteral("+1 (555) 010-9999"), QString(),
                         QStringLiteral("Old Company"), QString()},
                        record, ItemDeleted));
                    review->resultStore()->getVqData(DT_Message)->addItem(new VqSMSItem(
                        {QStringLiteral("+1 (555) 010-9999"), QStringLiteral("See you"),
                         QStringLiteral("2023-03-08 22:26:40")},
                        nullptr, ItemDeleted));
                }
                if (kindIndex == 0) {
                    save(&window, out + QStringLiteral("/review-overview-%1%2.png").arg(skin, suffix));
                    for (const char* name : {"frmTop", "stackedTop", "frmMain", "treeList", "frmDetailBg"})
                        if (auto* w = review->findChild<QWidget*>(QLatin1String(name)))
                            std::printf("  %-12s at %d,%d in the review, %dx%d\n", name, w->mapTo(review, QPoint()).x(),
                                        w->mapTo(review, QPoint()).y(), w->width(), w->height());
                }
                const int kind = kinds.at(kindIndex);
                review->findChild<QTreeWidget*>(QStringLiteral("treeList"))->setCurrentItem(review->categoryItem(kind));
                shownAt = step;
            } else if (detailRow >= 0) {
                const int kind = kinds.at(kindIndex);
                if (detailAt < 0) {
                    if (!openDetail(review, detailRow)) {
                        std::printf("  no details pop-up for tile %d\n", detailRow + 1);
                        detailRow = 2;
                    }
                    detailAt = step;
                } else if (step - detailAt >= 5) {
                    save(&window, out + QStringLiteral("/review-kind%1-detail%2-%3%4.png")
                                            .arg(kind, 2, 10, QLatin1Char('0'))
                                            .arg(detailRow + 1)
                                            .arg(skin, suffix));
                    review->findChild<FrmDetailInfo*>()->showDetail(false, -1);
                    ++detailRow;
                    detailAt = -1;
                }
                if (detailRow >= 2) {
                    detailRow = -1;
                    viewerAt = step;
                    if (openViewer(review)) {
                        // Saved at once, while its picture is still being read.
                        if (auto* viewer = qobject_cast<dlgPreviewImage*>(QApplication::activeModalWidget()))
                            save(viewer, out + QStringLiteral("/review-kind%1-viewer-opening%2-%3%4.png")
                                                 .arg(kind, 2, 10, QLatin1Char('0'))
                                                 .arg(viewer->isLoading() ? QString() : QStringLiteral("-loaded"))
                                                 .arg(skin, suffix));
                    } else {
                        std::printf("  no picture viewer opened\n");
                    }
                }
            } else if (viewerAt >= 0) {
                auto* viewer = review->window()->findChild<dlgPreviewImage*>();
                if (viewer && viewer->isLoading() && step - viewerAt < 100)
                    return;
                if (viewer && step - viewerAt >= 5) {
                    // The viewer over the window, as the screen shows it.
                    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0).copy(window.frameGeometry());
                    const QString path = out + QStringLiteral("/review-kind%1-viewer-%2%3.png")
                                                   .arg(kinds.at(kindIndex), 2, 10, QLatin1Char('0'))
                                                   .arg(skin, suffix);
                    shot.save(path);
                    std::printf("saved %s (picture %s)\n", qPrintable(path), viewer->shownImage() ? "shown" : "NOT shown");
                    viewer->reject();
                }
                if (!viewer || step - viewerAt >= 5) {
                    viewerAt = -1;
                    shownAt = -1;
                    ++kindIndex;
                }
            } else if (step - shownAt >= 5) {
                const int kind = kinds.at(kindIndex);
                std::printf("kind %d\n", kind);
                describeTable(review);
                save(&window, out + QStringLiteral("/review-kind%1-%2%3.png").arg(kind, 2, 10, QLatin1Char('0')).arg(skin, suffix));
                // A table wider than its room, scrolled to its right end:
                // the rightmost columns as the user reaches them.
                auto* table = review->findChild<QTableView*>(QStringLiteral("tblData"));
                if (table && table->isVisible() && table->horizontalScrollBar()->maximum() > 0) {
                    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
                    QCoreApplication::processEvents();
                    save(&window, out + QStringLiteral("/review-kind%1-right-%2%3.png")
                                            .arg(kind, 2, 10, QLatin1Char('0')).arg(skin, suffix));
                    table->horizontalScrollBar()->setValue(0);
                }
                if (kind == DT_CameraRoll || kind == DT_PhotoStream || kind == DT_PhotoLibrary) {
                    detailRow = 0;
                } else {
                    shownAt = -1;
                    ++kindIndex;
                }
            }
        }
    });
    tick.start(100);
    return QApplication::exec();
}
