/*
 * Builds the outer window around the main window and its title tools, and handles closing,
 * language changes, feedback and the drop-down menu. The constructor makes the main window before
 * the title tools, because the drop-down menu takes the preference action from it. The drop-down
 * button and the menu's hide signal work together, so the button stays pressed while the menu is
 * open. Closing asks the current page first and is announced once the base class has accepted it.
 * A language change that needs another font stores the language and ends the event loop after the
 * user agrees.
 */
#include "MainWindowBase.h"

#include "ui_MainWindowBase.h"
#include "ui_TitleTool.h"

#include "DlgFeedback.h"
#include "JxLinkOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "StartupHelpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
void defaultExit(int code)
{
    QCoreApplication::exit(code);
}
// Never null: setExitFunction puts defaultExit back for a null argument, so the restart can call
// it unchecked. The default only tells the event loop to leave, so code after the call still runs.
void (*g_exit)(int) = defaultExit;
} // namespace

void MainWindowBase::setExitFunction(void (*fn)(int))
{
    g_exit = fn ? fn : defaultExit;
}

void MainWindowBaseControl::fillProductVersionLabels(QWidget* w)
{
    if (!w)
        return;
    JxProductInfo* info = JxProductInfo::instance();
    const QString name = info->productName();
    const QString version = QCoreApplication::translate("FrameworkExt", "Version: %1").arg(info->productVersion());
    auto* content = w->findChild<QFrame*>(QStringLiteral("frmContent"));
    if (!content)
        return;
    // Looks for the label inside its own layout's frame. A frame or label that is not there is
    // passed over, so a widget with one of the three layouts gets just that one filled. Which
    // layout is visible stays as it was.
    auto setIn = [content](const char* frameName, const char* labelName, const QString& text) {
        if (auto* frame = content->findChild<QFrame*>(QLatin1String(frameName))) {
            if (auto* label = frame->findChild<QLabel*>(QLatin1String(labelName)))
                label->setText(text);
        }
    };
    setIn("frmVertProductVersion", "labelProduct_2", name);
    setIn("frmHorzProductVersion", "labelProduct", name);
    setIn("frmOnlyProductVersion", "lblOnlyProductVersion", version);
}

MainWindowBase::MainWindowBase(QWidget* parent)
    : JxMainWindowBase(parent, {})
    , m_pClientUi(new Ui::MainWindowBaseClient)
    , m_pTitleUi(new Ui::TitleTool)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindowBase"));
    m_pClientUi->setupUi(clientArea());

    // Made inside its final parent from the start: moving a finished tree of
    // screens into it would have the style sheet polish all of it again.
    auto* lay = new QVBoxLayout(m_pClientUi->jxMainWindowClient);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_pMainWindow = new MainWindow(m_pClientUi->jxMainWindowClient);
    m_pMainWindow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    lay->addWidget(m_pMainWindow);
    m_pMainWindow->ensurePolished();
    m_pMainWindow->setMainWindowBase(this);

    appendStandardMenus(m_pMainWindow->menuBar());
    m_pMainWindow->menuBar()->hide();
    postCreateDerivedMainWindow(true, true, nullptr);

    m_pControl = new MainWindowBaseControl;
    setJxCommonMainWindowInt(m_pControl);

    setupTitleTools();

    // The same three steps as setMaximizeLimited(true), so the window starts out in that state.
    emit windowFlagsExChanged(272);
    setProperty("limitMaximum", true);
    setStyleSheet(QStringLiteral("/* */"));
}

MainWindowBase::~MainWindowBase()
{
    // The main window goes first, and its pointer is cleared so that a late title or close request
    // finds null. The two Ui objects only point to widgets that belong to their parents, so
    // deleting them removes no widget.
    delete m_pMainWindow;
    m_pMainWindow = nullptr;
    delete m_pClientUi;
    delete m_pTitleUi;
    // Unhooked before the control is deleted, so the base class is not left with a pointer to a
    // dead object.
    setJxCommonMainWindowInt(nullptr);
    delete m_pControl;
}

void MainWindowBase::setupTitleTools()
{
    m_pTitleFrame = new QFrame(nullptr);
    m_pTitleUi->setupUi(m_pTitleFrame);
    setCustomTitleContents(m_pTitleFrame);

    connect(m_pTitleUi->btnFeedback, &QToolButton::clicked, this, &MainWindowBase::onFeedbackClicked);
    connect(m_pTitleUi->btnFacebook, &QToolButton::clicked, this, &MainWindowBase::onFacebook);

    JxProductInfo* info = JxProductInfo::instance();
    m_pTitleUi->btnFacebook->setVisible(!info->facebookUrl().isEmpty() && info->isFacebookEnabled());
    // A value that is not a number reads as 0 and leaves the button shown. onFeedbackClicked tests
    // the parameter again, because feedbackRequested gets there without the button.
    if (info->extendParam(QStringLiteral("unsurportFeedback"), QStringLiteral("0")).toInt() == 1)
        m_pTitleUi->btnFeedback->hide();

    connect(m_pTitleUi->btnDropdown, &QToolButton::clicked, this, &MainWindowBase::onMenuBtnClicked);
    m_pTitleUi->btnDropdown->setCheckable(true);
    m_pDropdownMenu = new QMenu(this);
    m_pDropdownMenu->setObjectName(QStringLiteral("menuDropdownTitle"));
    // No drop shadow around the menu (the skin draws its own border).
    m_pDropdownMenu->setWindowFlags(m_pDropdownMenu->windowFlags() | Qt::NoDropShadowWindowHint);
    connect(m_pDropdownMenu, &QMenu::aboutToHide, this, &MainWindowBase::onDropdownHide);
    connect(m_pDropdownMenu, &QMenu::aboutToShow, this, &JxMainWindowBase::onMenuHelpToShow);
    rebuildDropdownMenu();
    retranslateTitleTools();
}

void MainWindowBase::retranslateTitleTools()
{
    m_pTitleUi->btnDropdown->setToolTip(tr("Menu"));
    m_pTitleUi->btnFacebook->setToolTip(tr("Find us on Facebook"));
    m_pTitleUi->btnFeedback->setToolTip(tr("Feedback"));
}

void MainWindowBase::rebuildDropdownMenu()
{
    // Deletes just the actions the menu itself owns, such as the separators of the last build, so
    // the menu can be built again.
    m_pDropdownMenu->clear();
    JxResourceMgr* res = JxResourceMgr::instance();
    bool submenu = false;
    // A submenu is added only where there is a choice: one installed skin leaves it out, two bring
    // it in. Languages go by the same rule.
    if (skinsMenu() && res->installSkins().size() > 1) {
        m_pDropdownMenu->addMenu(skinsMenu());
        submenu = true;
    }
    if (languagesMenu() && res->installLanguages().size() > 1) {
        m_pDropdownMenu->addMenu(languagesMenu());
        submenu = true;
    }
    m_pDropdownMenu->addAction(m_pMainWindow->preferenceAction());
    if (submenu)
        m_pDropdownMenu->addSeparator();
    // Zeros pad the rows and are skipped, as is a number that has no action. If the first row has
    // none and the second has two, those two go in without a separator from this loop, and the
    // next row with an action gets one before it.
    static const int groups[][4] = {{ActRegister, 0, 0, 0},
                                    {ActOnlineHelp, ActHomePage, ActSupport, ActFaq},
                                    {ActCheckUpdate, ActLogFolder, 0, 0},
                                    {ActAbout, 0, 0, 0}};
    // Groups the edition has no action of leave no empty separator behind.
    bool placedAny = false;
    for (const auto& group : groups) {
        QList<QAction*> present;
        for (int n : group) {
            if (QAction* a = n ? standardAction(n) : nullptr)
                present << a;
        }
        if (present.isEmpty())
            continue;
        if (placedAny)
            m_pDropdownMenu->addSeparator();
        m_pDropdownMenu->addActions(present);
        placedAny = true;
    }
}

// The property must be set before the style sheet. Qt matches property selectors when it polishes
// a widget, and setting the sheet, though it holds no rule, makes it polish again; the other way
// round, a rule on limitMaximum could still go by the old value.
void MainWindowBase::setMaximizeLimited(bool limited)
{
    emit windowFlagsExChanged(limited ? 272 : 256);
    setProperty("limitMaximum", limited);
    setStyleSheet(QStringLiteral("/* */"));
}

void MainWindowBase::setReviewWatchesDevices(bool watching)
{
    // The property has no notify signal, so a page sees the change when it next reads it.
    m_bReviewWatchesDevices = watching;
}

bool MainWindowBase::reviewWatchesDevices() const
{
    return m_bReviewWatchesDevices;
}

bool MainWindowBase::windowTitleText(QString& title)
{
    // The pointer is null until the MainWindow constructor has returned, and again once the
    // destructor has deleted it; the product name stands in then.
    title = m_pMainWindow ? m_pMainWindow->buildWindowTitle() : JxProductInfo::instance()->productName();
    return true;
}

// Returns true once the restart question is put up, without waiting for the answer. Returns false,
// with nothing done, when either language's font is not installed or both languages use the same
// one.
bool MainWindowBase::handleLanguageChange(const QString& lang)
{
    JxProductInfo* info = JxProductInfo::instance();
    const QString curFont = info->extendParam(QStringLiteral("fontFamily"), JxResourceMgr::instance()->currentLanguage());
    const QString newFont = info->extendParam(QStringLiteral("fontFamily"), lang);
    if (!isFontInstalled(curFont) || !isFontInstalled(newFont) || curFont == newFont)
        return false;
    // The restart follows the answer; the menu has its answer already.
    JxMessageBox::ask(window(), JxMessageBox::iconInformation, info->productName(),
                      tr("Please restart the program to apply your changes."), JxMessageBox::Ok | JxMessageBox::Cancel,
                      JxMessageBox::Ok, JxMessageBox::Cancel, this, [lang](int r) {
                          // Runs after handleLanguageChange may have returned, hence the copy of
                          // lang. Any answer but Ok stores nothing.
                          if (r != JxMessageBox::Ok)
                              return;
                          // Stored before the exit, so the next run finds the new language.
                          JxSettings::instance()->setCurrentLanguage(lang);
                          g_exit(741);
                      });
    return true;
}

bool MainWindowBase::feedbackRequested(bool request)
{
    if (request)
        onFeedbackClicked();
    return true;
}

void MainWindowBase::destroyObject(QObject* obj)
{
    // Deletes at once, not through deleteLater, so obj must not be busy with an event or signal of
    // its own.
    delete obj;
}

void MainWindowBase::onFeedbackClicked()
{
    if (JxProductInfo::instance()->extendParam(QStringLiteral("unsurportFeedback"), QString()).toInt() == 1)
        return;
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    auto* dlg = new DlgFeedback(window());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->buildRatingStars();
    dlg->open();
}

void MainWindowBase::onMenuBtnClicked()
{
    QTimer::singleShot(10, this, &MainWindowBase::onDropdownShow);
}

void MainWindowBase::onDropdownShow()
{
    QToolButton* b = m_pTitleUi->btnDropdown;
    // Set outright, because the click has already toggled the checkable button and may have left
    // it either way.
    b->setChecked(true);
    m_pDropdownMenu->popup(b->mapToGlobal(QPoint(0, b->height())));
}

void MainWindowBase::onDropdownHide()
{
    m_pTitleUi->btnDropdown->setChecked(false);
}

void MainWindowBase::onFacebook()
{
    JxLinkOpener::openWithoutWaiting(window(), QUrl(JxProductInfo::instance()->facebookUrl().trimmed(), QUrl::TolerantMode));
}

void MainWindowBase::closeAsAgreed()
{
    // Not taken back: if this close is refused for now, a later one still counts as agreed.
    m_closeAgreed = true;
    close();
}

void MainWindowBase::closeEvent(QCloseEvent* e)
{
    if (isNeedCheckWhenClose() && m_pMainWindow && !m_pMainWindow->canCloseCurrentPage(m_closeAgreed)) {
        // An ignored event keeps the window open; the base class and closeAccepted are skipped.
        e->ignore();
        return;
    }
    JxMainWindowBase::closeEvent(e);
    if (e->isAccepted())
        emit closeAccepted();
}

void MainWindowBase::changeEvent(QEvent* e)
{
    JxMainWindowBase::changeEvent(e);
    if (e->type() == QEvent::LanguageChange && m_pTitleFrame)
        retranslateTitleTools();
}
