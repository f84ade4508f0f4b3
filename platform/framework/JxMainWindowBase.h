#pragma once
// Base of the outer window: a frameless window that draws its own title bar
// (icon, title, custom title contents, home button, window buttons), moves
// and resizes through the window system, keeps its position, offers the
// standard menu actions, the skins and languages submenus and hooks that the
// derived window answers.

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QMenuBar;
class QAction;
class QActionGroup;
class QHBoxLayout;
class QToolButton;

class JxCommonMainWindowInt {
public:
    JxCommonMainWindowInt() = default;
    virtual ~JxCommonMainWindowInt() = default;
    // Fills product name and version labels in one of the framework's windows.
    virtual void fillProductVersionLabels(QWidget* w) { (void)w; }
};

class JxMainWindowBase : public QWidget {
    Q_OBJECT
public:
    // The standard actions, numbered in declaration order (1..11).
    enum StandardAction {
        ActOnlineHelp = 1,
        ActHomePage = 2,
        ActCheckUpdate = 3,
        ActBuy = 4,
        ActRegister = 5,
        ActLogFolder = 6,
        ActMinimize = 7,
        ActExit = 8,
        ActSupport = 9,
        ActFaq = 10,
        ActAbout = 11,
        StandardActionCount = 11
    };

    explicit JxMainWindowBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~JxMainWindowBase() override;

    // The area that the derived window fills with its own form.
    QWidget* clientArea() const { return m_client; }

    void appendStandardMenus(QMenuBar* bar);
    void postCreateDerivedMainWindow(bool resizable, bool maximizable, QMenuBar* bar);
    void setJxCommonMainWindowInt(JxCommonMainWindowInt* control);
    JxCommonMainWindowInt* commonMainWindowInt() const { return m_control; }
    void setCustomTitleContents(QWidget* w);
    bool isNeedCheckWhenClose() const;

    // Standard action by its number, or null when the edition has none.
    QAction* standardAction(int number) const;
    QMenu* skinsMenu() const { return m_skinsMenu; }
    QMenu* languagesMenu() const { return m_languagesMenu; }

    void updateTitleShow(bool showJob, const QString& title);
    QString titleText() const;
    bool isHomeButtonVisible() const;
    void saveWindowPos();
    void loadDefaultWindowPos(int width, int height, bool restoreSaved);
    void setLargeIcon(const QString& path);
    void setAppEventLoopStarted();
    bool isMaximizeLimited() const { return m_limitMax; }

    // Opens the About window (filled through the common main-window interface).
    void showAbout();

public slots:
    void onMenuHelpToShow();

signals:
    void btnTitleButtonClicked();

protected:
    // Hooks for the derived window.
    virtual bool windowTitleText(QString& title);
    virtual bool handleLanguageChange(const QString& lang);
    virtual bool feedbackRequested(bool request);
    virtual void destroyObject(QObject* obj);

    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private slots:
    void onWindowFlagsExChanged(int flags);
    void onLanguageChosen(QAction* a);
    void onSkinChosen(QAction* a);
    void onStandardAction();

private:
    void buildTitleBar();
    void retranslateBase();
    void refreshTitle();
    Qt::Edges edgesAt(const QPoint& pos) const;
    void toggleMaximized();
    void fillLanguageAndSkinMenus();

    QWidget* m_titleBar = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QHBoxLayout* m_titleCustomHolder = nullptr;
    QToolButton* m_btnHome = nullptr;
    QToolButton* m_btnMin = nullptr;
    QToolButton* m_btnMax = nullptr;
    QToolButton* m_btnClose = nullptr;
    QWidget* m_client = nullptr;
    QPointer<QWidget> m_customTitle;
    JxCommonMainWindowInt* m_control = nullptr;
    QAction* m_actions[StandardActionCount + 1] = {};
    QMenu* m_skinsMenu = nullptr;
    QMenu* m_languagesMenu = nullptr;
    QActionGroup* m_langGroup = nullptr;
    QActionGroup* m_skinGroup = nullptr;
    QString m_title;
    QString m_largeIcon;
    bool m_showJob = false;
    bool m_loopStarted = false;
    bool m_limitMax = false;
};
