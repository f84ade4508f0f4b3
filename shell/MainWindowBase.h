#pragma once
// The program's only top-level window: the frameless outer window that holds
// the main window, the title tools and the drop-down menu.

#include "JxMainWindowBase.h"

namespace Ui {
class MainWindowBaseClient;
class TitleTool;
}
class MainWindow;
class QMenu;
class QFrame;

class MainWindowBaseControl : public JxCommonMainWindowInt {
public:
    void fillProductVersionLabels(QWidget* w) override;
};

class MainWindowBase : public JxMainWindowBase {
    Q_OBJECT
    // Read by pages below the program layer (the backup page holds its
    // several-devices notice back while the review watches the devices).
    Q_PROPERTY(bool reviewWatchesDevices READ reviewWatchesDevices)
public:
    explicit MainWindowBase(QWidget* parent = nullptr);
    ~MainWindowBase() override;

    void setMaximizeLimited(bool limited);
    void setReviewWatchesDevices(bool watching);
    bool reviewWatchesDevices() const;

    MainWindow* mainWindow() const { return m_pMainWindow; }
    QMenu* dropdownMenu() const { return m_pDropdownMenu; }
    QFrame* titleTool() const { return m_pTitleFrame; }
    void rebuildDropdownMenu();

    // Closes as after a yes to every leave question (the program is told to
    // end): the running work stops as it would then, and the window closes
    // once it has (closeAccepted); nothing is asked.
    void closeAsAgreed();

    // Test seam: what ends the event loop with a restart request.
    static void setExitFunction(void (*fn)(int));

    bool windowTitleText(QString& title) override;
    bool handleLanguageChange(const QString& lang) override;
    bool feedbackRequested(bool request) override;
    void destroyObject(QObject* obj) override;

signals:
    void windowFlagsExChanged(int flags);
    // The window's close went through.
    void closeAccepted();

public slots:
    void onFeedbackClicked();
    void onDropdownShow();
    void onDropdownHide();
    void onMenuBtnClicked();
    void onFacebook();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void setupTitleTools();
    void retranslateTitleTools();

    Ui::MainWindowBaseClient* m_pClientUi;
    MainWindow* m_pMainWindow = nullptr;
    Ui::TitleTool* m_pTitleUi;
    QMenu* m_pDropdownMenu = nullptr;
    bool m_bReviewWatchesDevices = false;
    bool m_closeAgreed = false; // closeAsAgreed: every leave question counts as answered yes
    QFrame* m_pTitleFrame = nullptr;
    MainWindowBaseControl* m_pControl = nullptr;
};
