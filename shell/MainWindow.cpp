#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "FrmStartupMain.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "MainWindowBase.h"
#include "SleepInhibitor.h"
#include "ThreadPreventiTunes.h"
#include "UICommonUtils.h"
#include "dlgPreference.h"
#include "CheckiTunes.h"
#include "CiTunesBackupManager.h"
#include "FileFilterConfiguration.h"
#include "frmRecoverReview.h"
#include "frmRecoverStartup.h"
#include "CDevice.h"
#include "OpenedCopy.h"
#include "StartupClean.h"

#include <QFrame>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QPointer>
#include <QTimer>

// A page of the screen stack, made inside the stack from the start: a tree
// of widgets moved in later would have the style sheet polish all of it
// again.
namespace {
QWidget* makeStackPage(QStackedWidget* stack, const char* name)
{
    auto* page = new QWidget(stack);
    page->setObjectName(QLatin1String(name));
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* lay = new QVBoxLayout(page);
    lay->setSpacing(0);
    lay->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(page);
    return page;
}
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    // Inside the outer window this is a plain child, set before any child
    // exists so that nothing is styled twice.
    if (parent)
        setWindowFlags(Qt::Widget);
    ui->setupUi(this);
    // What a run that has gone left behind goes, in the background, before
    // anything of this run is written.
    startupclean::start();
    // The start page is current and no job is chosen. The review is made
    // when a source is first handed over: the start screen shows sooner.
    m_pStartPage = makeStackPage(ui->stackedWidget, "pageRecoverStartup");
    m_pReviewPage = makeStackPage(ui->stackedWidget, "pageRecoverReview");
    m_pStart = new frmRecoverStartup(m_pStartPage);
    m_pStart->setObjectName(QStringLiteral("frmRecoverStartupContainer"));
    m_pStartPage->layout()->addWidget(m_pStart);
    // The skin's colours and pictures reach the screen when it is polished;
    // the pages chosen below already compose texts in them.
    m_pStart->ensurePolished();
    ui->stackedWidget->setCurrentWidget(m_pStartPage);

    // Editions without data recovery open on the "More tools" page.
    JxProductInfo* info = JxProductInfo::instance();
    if (info->productID() == info->getProductId(1) || info->productID() == info->getProductId(2)) {
        m_pStart->showMoreToolsPage();
        if (isCorvaneBrand()) {
            m_pStart->resetStandardRepairFailures();
            m_pStart->enterRepair();
        }
    } else {
        m_pStart->showDevicePage();
    }

    // The Preferences entry of the main menu.
    ui->actionPreference->setText(tr("&Preferences..."));
    statusBar()->setSizeGripEnabled(false);

    // iTunes would take the device over while we use it; an edition made
    // for iTunes backups only has no device to protect.
    if (info->extendParam(QStringLiteral("iTunesOnly"), QString()).toInt() != 1) {
        ThreadPreventiTunes* watcher = ThreadPreventiTunes::instance(this);
        connect(watcher, &ThreadPreventiTunes::iTunesFound, this, &MainWindow::sliTunesRunning);
        watcher->start();
        m_bWatchingiTunes = true;
    }

    startSleepInhibitor();

    // The backup list is searched once, in the background, from now on.
    CiTunesBackupManager::getInstance();

    frmRecoverStartup* start = m_pStart;
    connect(ui->actionPreference, &QAction::triggered, this, &MainWindow::slPreference);
    connect(start, qOverload<const QString&>(&frmRecoverStartup::sgiPhone), this, &MainWindow::slStartiPhone);
    connect(start, qOverload<unsigned int>(&frmRecoverStartup::sgiTunes), this,
            qOverload<unsigned int>(&MainWindow::slStartiTunes));
    connect(start, qOverload<const QString&>(&frmRecoverStartup::sgiTunes), this,
            qOverload<const QString&>(&MainWindow::slStartiTunes));
    connect(start, &frmRecoverStartup::sgiCloud, this, &MainWindow::slStartiCloud);
    connect(start, &frmRecoverStartup::showBRBackup, this, &MainWindow::onShowBRBackup);
    connect(start, &frmRecoverStartup::hidmainwindow, this, &MainWindow::onHideMainWindow);
    // Leaving waits (without blocking) for a device backup to stop first.
    connect(start, &frmRecoverStartup::sgReadyToGoHome, this, [this] { onHideMainWindow(-1); });
    connect(start, &frmRecoverStartup::sgReadyToClose, this, [this] {
        if (m_pMainWindowBase)
            m_pMainWindowBase->close();
        else
            window()->close();
    });

    // Which app files count as photos, videos, audio or documents.
    FileFilterConfiguration::instance()->init(JxResourceMgr::instance()->productResourceRoot() + QStringLiteral("/recovery.ini"));

    // The title bar's widgets once the outer window has taken this one in.
    QTimer::singleShot(10, this, &MainWindow::onCreatTopWidget);
}

// A job that runs for an hour must not be cut short by the system sleeping.
void MainWindow::startSleepInhibitor()
{
    m_pSleepInhibitor = new SleepInhibitor(this);
    m_pPreventSleepTimer = new QTimer();
    m_pPreventSleepTimer->start(30000);
    connect(m_pPreventSleepTimer, &QTimer::timeout, this, &MainWindow::slPreventSleep);
}

MainWindow::~MainWindow()
{
    if (m_pPreventSleepTimer) {
        m_pPreventSleepTimer->stop();
        delete m_pPreventSleepTimer;
        m_pPreventSleepTimer = nullptr;
    }
    if (m_bWatchingiTunes)
        ThreadPreventiTunes::releaseInstance();
    releaseCheckiTunes();
    // The screens (and the threads they stop and wait for) go before the
    // backup manager whose backups they may still hold. The review goes
    // last: it shuts the device layer down, which the start screen's pages
    // may still use while they go.
    delete m_pStartPanel;
    m_pStartPanel = nullptr;
    delete m_pStart;
    m_pStart = nullptr;
    if (m_pReview) {
        delete m_pReview;
        m_pReview = nullptr;
    } else if (frmRecoverReview::liveScreens() == 0) {
        // No review was ever made: its shutdown of the device layer is
        // done here instead, as the last review screen would have done it,
        // and so is its hand-over of the device backups (a Backup & Restore
        // run that did not pack, or whose removal had no time to end) once
        // no backup program writes there any more.
        CDevice* device = CDevice::existingInstance();
        const QString deviceBackups = device ? device->backupPath() : QString();
        CDevice::releaseInstance();
        frmRecoverReview::handOverFolders({deviceBackups}, QStringLiteral("cmd-device.cfg"));
    }
    // An opened backup no review took is not needed any more.
    OpenedCopy::releaseUnclaimed();
    CiTunesBackupManager::getInstance();
    CiTunesBackupManager::releaseInstance();
    delete ui;
}

frmRecoverStartup* MainWindow::startScreen() const
{
    return m_pStart;
}

frmRecoverReview* MainWindow::reviewScreen() const
{
    return const_cast<MainWindow*>(this)->review();
}

bool MainWindow::hasReviewScreen() const
{
    return m_pReview != nullptr;
}

frmRecoverReview* MainWindow::review()
{
    if (m_pReview)
        return m_pReview;
    m_pReview = new frmRecoverReview(m_pReviewPage);
    m_pReview->setObjectName(QStringLiteral("frmRecoverReviewContainer"));
    m_pReviewPage->layout()->addWidget(m_pReview);
    connect(m_pReview, &frmRecoverReview::sgBackHome, this, [this] { slBackHome(false); });
    connect(m_pReview, &frmRecoverReview::sgStartAnswered, this, &MainWindow::showReviewPage);
    // The review's go-home and exit questions answer later, by these.
    connect(m_pReview, &frmRecoverReview::sgReadyToGoHome, this, [this] { slBackHome(true); });
    connect(m_pReview, &frmRecoverReview::sgReadyToClose, this, [this] {
        if (m_pMainWindowBase)
            m_pMainWindowBase->close();
        else
            window()->close();
    });
    if (m_pMainWindowBase)
        connectReviewToBase();
    return m_pReview;
}

void MainWindow::connectReviewToBase()
{
    m_pReview->setParentWindow(m_pMainWindowBase);
    connect(m_pReview, &frmRecoverReview::sgWatchesDeviceList, m_pMainWindowBase,
            &MainWindowBase::setReviewWatchesDevices);
}

bool MainWindow::isReviewPageCurrent() const
{
    return ui->stackedWidget->currentWidget() == m_pReviewPage;
}

void MainWindow::setMainWindowBase(MainWindowBase* base)
{
    if (!base)
        return;
    m_pMainWindowBase = base;
    connect(base, &JxMainWindowBase::btnTitleButtonClicked, this, &MainWindow::onTitleButtonClicked);
    m_pStart->setParentWindow(base);
    if (m_pReview)
        connectReviewToBase();
    refreshTitle();
}

bool MainWindow::canCloseCurrentPage(bool agreed)
{
    if (isReviewPageCurrent())
        return m_pReview->confirmExit(agreed);
    return m_pStart->canClose(agreed);
}

QString MainWindow::buildWindowTitle() const
{
    const QString name = JxProductInfo::instance()->productName();
    if (m_nCurrentJob >= 0 && m_nCurrentJob <= 2)
        return QStringLiteral("%1 - %2").arg(name, UICommonUtils::instance()->moduleName(m_nCurrentJob));
    return name;
}

QAction* MainWindow::preferenceAction() const
{
    return ui->actionPreference;
}

void MainWindow::refreshTitle()
{
    if (m_pMainWindowBase)
        m_pMainWindowBase->updateTitleShow(m_nCurrentJob >= 0 && m_nCurrentJob <= 2, buildWindowTitle());
}

float MainWindow::zoom() const
{
    return float(JxResourceMgr::getZoomDPI());
}

QRect MainWindow::coverGeometry() const
{
    QRect g = centralWidget()->geometry();
    if (m_pStartPanel)
        g.setRight(g.right() + m_pStartPanel->moreFrameWidth());
    return g;
}

void MainWindow::onCreatTopWidget()
{
    if (m_pStartPanel)
        return;
    m_pStartPanel = new FrmStartupMain(this);
    connect(m_pStartPanel, &FrmStartupMain::showMainWindow, this, &MainWindow::onShowMainWindow);
    m_pStartPanel->ensurePolished();
    m_pStartPanel->setGeometry(coverGeometry());
    m_pStartPanel->show();
    m_pStartPanel->raise();
}

int MainWindow::slideInStartStep(int left, float z)
{
    const int d = int(float(-10 * left) * z);
    int step = int(40 * z);
    do {
        step = int(float(step) + 4 * z);
    } while (step * step < d);
    return step;
}

bool MainWindow::slideInTick(QRect& panel, const QRect& central, int moreWidth, int& step, float z)
{
    const int target = central.right() + moreWidth;
    panel.setWidth(target - central.left() + 1);
    bool goesOn = true;
    if (panel.right() + step >= target) {
        panel = central;
        panel.setRight(target);
        goesOn = false;
    } else {
        panel.translate(step, 0);
        if (panel.right() >= target) {
            panel = central;
            panel.setRight(target);
            goesOn = false;
        }
    }
    step = int(float(step) - 5 * z);
    if (float(step) < 5 * z)
        step = int(5 * z);
    return goesOn;
}

bool MainWindow::slideOutTick(QRect& panel, int moreWidth, int& step, float z)
{
    bool goesOn = false;
    if (panel.right() > step + moreWidth) {
        panel.translate(-step, 0);
        goesOn = panel.right() >= moreWidth;
    }
    if (!goesOn)
        panel.moveTopLeft(QPoint(moreWidth - panel.width(), 0));
    step = int(float(step) + 5 * z);
    return goesOn;
}

void MainWindow::onHideMainWindow(int nShow)
{
    onCreatTopWidget();
    m_bSlidingIn = true;
    m_nCurrentJob = -1;
    refreshTitle();
    const QRect c = centralWidget()->geometry();
    if (nShow == 0) {
        m_pStartPanel->hideMoreFrame();
        m_pStartPanel->setGeometry(QRect(-c.width(), c.y(), c.width(), c.height()));
    } else if (nShow == 1) {
        m_pStartPanel->showMoreFrame();
        const int m = m_pStartPanel->moreFrameWidth();
        m_pStartPanel->setGeometry(QRect(-c.width(), c.y(), c.width() + m, c.height()));
    }
    m_nSlideStep = slideInStartStep(m_pStartPanel->geometry().left(), zoom());
    Log("MainWindow", 0, "start panel slides in from step %d", m_nSlideStep);
    m_pStartPanel->show();
    m_pStartPanel->raise();
    onPrivate_hideMainWindow();
}

void MainWindow::onPrivate_hideMainWindow()
{
    if (!m_bSlidingIn || !m_pStartPanel)
        return;
    QRect g = m_pStartPanel->geometry();
    const bool goesOn = slideInTick(g, centralWidget()->geometry(), m_pStartPanel->moreFrameWidth(), m_nSlideStep, zoom());
    m_pStartPanel->setGeometry(g);
    if (goesOn) {
        QTimer::singleShot(20, this, &MainWindow::onPrivate_hideMainWindow);
    } else {
        m_bSlidingIn = false;
        m_pStart->showJob(0);
    }
}

void MainWindow::onShowMainWindow(int nType)
{
    m_bSlidingIn = false;
    m_nCurrentJob = nType;
    refreshTitle();
    ui->stackedWidget->setCurrentWidget(m_pStartPage);
    m_pStart->showJob(uint(nType));
    m_nSlideStep = 1;
    onPrivate_showMainWindow();
}

void MainWindow::onPrivate_showMainWindow()
{
    if (m_bSlidingIn || !m_pStartPanel)
        return;
    QRect g = m_pStartPanel->geometry();
    const bool goesOn = slideOutTick(g, m_pStartPanel->moreFrameWidth(), m_nSlideStep, zoom());
    m_pStartPanel->setGeometry(g);
    if (goesOn)
        QTimer::singleShot(20, this, &MainWindow::onPrivate_showMainWindow);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_pStartPanel && m_pStartPanel->geometry().right() > 10)
        m_pStartPanel->setFixedSize(centralWidget()->size());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
}

void MainWindow::switchToReviewPage()
{
    frmRecoverReview* screen = review();
    if (screen->startReview())
        showReviewPage(true);
    else if (!screen->isAskingPassword())
        showReviewPage(false);
    // else sgStartAnswered comes once the backup's password was answered.
}

void MainWindow::showReviewPage(bool started)
{
    if (started) {
        if (m_pMainWindowBase) {
            m_pMainWindowBase->saveWindowPos();
            m_pMainWindowBase->hide();
        }
        ui->stackedWidget->setCurrentWidget(m_pReviewPage);
        statusBar()->setSizeGripEnabled(true);
        if (m_pMainWindowBase) {
            m_pMainWindowBase->setMaximizeLimited(false);
            m_pMainWindowBase->show();
        }
    } else {
        m_pStart->refreshAfterReturn(false);
    }
}

void MainWindow::slStartiPhone(const QString& path)
{
    review()->setDeviceSource(path);
    m_bDeviceBackup = !path.isEmpty();
    switchToReviewPage();
    UICommonUtils::instance()->reportModule(0);
}

void MainWindow::slStartiTunes(unsigned int backup)
{
    // Compared unsigned, so a count of 0 refuses every index.
    if (backup >= unsigned(CiTunesBackupManager::getInstance()->numberOfBackups()))
        return;
    review()->setBackupIndexSource(int(backup));
    switchToReviewPage();
    UICommonUtils::instance()->reportModule(1);
}

void MainWindow::slStartiTunes(const QString& strLocalPath)
{
    review()->setBackupPathSource(strLocalPath, false, QSet<int>());
    switchToReviewPage();
    UICommonUtils::instance()->reportModule(1);
}

void MainWindow::slStartiCloud(DeviceBackup* backup, bool bNeedAccessiOS8Server)
{
    review()->setCloudSource(backup, bNeedAccessiOS8Server);
    switchToReviewPage();
}

void MainWindow::onShowBRBackup(const QString& strPath, QSet<int> types)
{
    review()->setBackupPathSource(strPath, true, types);
    // A local backup handed over leaves the start screen behind as the other
    // hand-overs do: its device page tells of a second device no more (the
    // review does); a review that does not start brings it to the front again.
    m_pStart->setInFront(false);
    switchToReviewPage();
    UICommonUtils::instance()->reportModule(3);
}

void MainWindow::slBackHome(bool bNeedHideMain)
{
    if (!isReviewPageCurrent())
        return;
    MainWindowBase* outer = m_pMainWindowBase;
    if (outer && outer->isMaximized()) {
        outer->showNormal();
        if (auto* client = outer->findChild<QFrame*>(QStringLiteral("jxMainWindowClient"))) {
            client->setProperty("max", outer->isMaximized() ? "1" : "0");
            client->setStyleSheet(QStringLiteral("/**/"));
        }
        outer->repaint();
    }
    if (outer)
        outer->hide();
    ui->stackedWidget->setCurrentWidget(m_pStartPage);
    m_pStart->refreshAfterReturn(m_bDeviceBackup);
    m_bDeviceBackup = false;
    statusBar()->setSizeGripEnabled(false);
    if (outer) {
        outer->setMaximizeLimited(true);
        outer->loadDefaultWindowPos(0, 0, false);
    }
    if (bNeedHideMain) {
        if (outer)
            outer->ensurePolished();
        onCreatTopWidget();
        m_bSlidingIn = false;
        m_nCurrentJob = -1;
        refreshTitle();
        m_pStartPanel->setGeometry(coverGeometry());
        m_pStartPanel->show();
        m_pStartPanel->raise();
    }
    if (outer)
        outer->show();
}

void MainWindow::onTitleButtonClicked()
{
    if (isReviewPageCurrent()) {
        if (m_pReview->confirmGoHome())
            slBackHome(true);
    } else if (m_pStart->confirmGoHome()) {
        onHideMainWindow(-1);
    }
}

void MainWindow::slPreference()
{
    QWidget* parent = m_pMainWindowBase ? static_cast<QWidget*>(m_pMainWindowBase) : this;
    auto* dlg = new dlgPreference(parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &dlgPreference::backupChange, m_pStart, &frmRecoverStartup::onBackupFolderChange);
    dlg->open();
}

void MainWindow::slPreventSleep()
{
    // A job is running while one is chosen or a review shows.
    if (isReviewPageCurrent() || (m_nCurrentJob >= 0 && m_nCurrentJob <= 2))
        m_pSleepInhibitor->keepAwake();
    else
        m_pSleepInhibitor->release();
}

void MainWindow::sliTunesRunning()
{
    QWidget* parent = m_pMainWindowBase ? static_cast<QWidget*>(m_pMainWindowBase) : this;
    // iTunes is ended once the user has read the warning.
    ThreadPreventiTunes* watcher = qobject_cast<ThreadPreventiTunes*>(sender());
    if (watcher)
        watcher->holdUntilAnswered();
    QPointer<ThreadPreventiTunes> guard(watcher);
    JxMessageBox::ask(parent, JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
                      tr("To avoid data overwriting by iTunes synchronization, you can not start iTunes while program is running."),
                      JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, [guard](int) {
                          if (guard)
                              guard->warningAnswered();
                      });
}

QString MainWindow::formatByteSize(quint64 bytes, const QString& format)
{
    return UICommonUtils::formatByteSize(bytes, format);
}

void MainWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        Log("I18N:Main", 1, " Before ui update");
        refreshTitle();
        ui->actionPreference->setText(tr("&Preferences..."));
        Log("I18N:Main", 1, " After ui update");
    }
    QMainWindow::changeEvent(e);
}
