#pragma once
// The inner main window: hosts the start screen and the review screen on a
// stacked widget, routes a chosen data source from the one to the other, and
// slides the start panel in and out.

#include <QMainWindow>
#include <QSet>

namespace Ui {
class MainWindow;
}
#include "DeviceBackupFwd.h"
class FrmStartupMain;
class MainWindowBase;
class QTimer;
class SleepInhibitor;
class frmRecoverReview;
class frmRecoverStartup;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void setMainWindowBase(MainWindowBase* base);
    MainWindowBase* mainWindowBase() const { return m_pMainWindowBase; }
    // `agreed`: the program is told to end; the shown screen asks nothing
    // and stops its work as after a yes.
    bool canCloseCurrentPage(bool agreed = false);
    QString buildWindowTitle() const;
    QAction* preferenceAction() const;
    int currentJob() const { return m_nCurrentJob; }
    bool isReviewPageCurrent() const;
    frmRecoverStartup* startScreen() const;
    // The review screen, made on first use.
    frmRecoverReview* reviewScreen() const;
    bool hasReviewScreen() const;
    FrmStartupMain* startPanel() const { return m_pStartPanel; }
    bool isSlidingIn() const { return m_bSlidingIn; }
    bool deviceBackupFlag() const { return m_bDeviceBackup; }
    SleepInhibitor* sleepInhibitor() const { return m_pSleepInhibitor; }

    static QString formatByteSize(quint64 bytes, const QString& format);

    // The slide maths, as pure functions of the geometry.
    // First step of a slide in whose panel starts at left edge `left`.
    static int slideInStartStep(int left, float zoom);
    // One slide-in tick: moves `panel` towards the central area whose right
    // edge (with the strip) is `targetRight`; returns false when it ended.
    static bool slideInTick(QRect& panel, const QRect& central, int moreWidth, int& step, float zoom);
    // One slide-out tick; returns false when the panel is parked.
    static bool slideOutTick(QRect& panel, int moreWidth, int& step, float zoom);

public slots:
    void sliTunesRunning();
    void slPreventSleep();
    void slPreference();
    void slStartiPhone(const QString& path);
    void slStartiTunes(unsigned int backup);
    void slStartiTunes(const QString& strLocalPath);
    void slStartiCloud(DeviceBackup* backup, bool bNeedAccessiOS8Server);
    void slBackHome(bool bNeedHideMain = false);
    void onShowBRBackup(const QString& strPath, QSet<int> types);
    void onShowMainWindow(int nType = -1);
    void onHideMainWindow(int nShow = -1);
    void onTitleButtonClicked();
    void onPrivate_hideMainWindow();
    void onPrivate_showMainWindow();
    void onCreatTopWidget();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Keeps the system awake while a long job runs.
    void startSleepInhibitor();
    void refreshTitle();
    void switchToReviewPage();
    // The review started (its page shows), or not (the start screen again).
    void showReviewPage(bool started);
    QRect coverGeometry() const;
    frmRecoverReview* review();
    void connectReviewToBase();
    float zoom() const;

    Ui::MainWindow* ui;
    QWidget* m_pStartPage = nullptr;
    QWidget* m_pReviewPage = nullptr;
    frmRecoverStartup* m_pStart = nullptr;
    frmRecoverReview* m_pReview = nullptr;
    MainWindowBase* m_pMainWindowBase = nullptr;
    QTimer* m_pPreventSleepTimer = nullptr;
    bool m_bDeviceBackup = false;
    FrmStartupMain* m_pStartPanel = nullptr;
    int m_nSlideStep = 0;
    int m_nCurrentJob = -1;
    bool m_bSlidingIn = false;
    bool m_bWatchingiTunes = false;
    SleepInhibitor* m_pSleepInhibitor = nullptr;
};
