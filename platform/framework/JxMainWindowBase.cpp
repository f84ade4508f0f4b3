/*
 * Builds a frameless top-level window that brings its own title bar, resize border, standard
 * actions and About box around an empty client area. The constructor makes the frame;
 * appendStandardMenus() adds the actions and menus, and postCreateDerivedMainWindow() follows once
 * the derived object is complete. Actions sit in an array indexed by their number, where a null
 * entry means the action was not made. Texts are set in retranslateBase(), which runs again on a
 * language change. Presses on the border or the title bar are handed to the window system, which
 * does the resizing or moving.
 */
#include "JxMainWindowBase.h"

#include "Framework.h"
#include "JxDialogBase.h"
#include "JxFolderOpener.h"
#include "JxLinkOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Used both as the layout's margin and as the depth of the strip where edgesAt() finds an edge.
// The two must agree: with a smaller margin the child widgets would cover part of the strip and
// take its mouse events.
const int kBorder = 4;

// One row for each standard action. The number is the index into m_actions and is also stored in
// the QAction's data, by which onStandardAction() finds the row again.
struct ActionSpec {
    int number;
    const char* objectName;
    const char* text;
    const char* urlKey; // product value that must be set for the action to exist; null: always
};

// Declaration order matters: the derived window places actions by number.
const ActionSpec kActions[] = {
    {JxMainWindowBase::ActOnlineHelp, "actionOnlineHelp", QT_TRANSLATE_NOOP("JxMainWindowBase", "Online Help"), "helpUrl"},
    {JxMainWindowBase::ActHomePage, "actionHomePage", QT_TRANSLATE_NOOP("JxMainWindowBase", "Home Page"), "homepageUrl"},
    {JxMainWindowBase::ActCheckUpdate, "actionCheckUpdate", QT_TRANSLATE_NOOP("JxMainWindowBase", "Check for Updates..."), "updateUrl"},
    {JxMainWindowBase::ActBuy, "actionBuy", QT_TRANSLATE_NOOP("JxMainWindowBase", "Buy Now"), "buyUrl"},
    {JxMainWindowBase::ActRegister, "actionRegister", QT_TRANSLATE_NOOP("JxMainWindowBase", "Register..."), "registerUrl"},
    {JxMainWindowBase::ActLogFolder, "actionLogFolder", QT_TRANSLATE_NOOP("JxMainWindowBase", "Open Log Folder"), nullptr},
    {JxMainWindowBase::ActMinimize, "actionMinimize", QT_TRANSLATE_NOOP("JxMainWindowBase", "Minimize"), nullptr},
    {JxMainWindowBase::ActExit, "actionExit", QT_TRANSLATE_NOOP("JxMainWindowBase", "Exit"), nullptr},
    {JxMainWindowBase::ActSupport, "actionSupport", QT_TRANSLATE_NOOP("JxMainWindowBase", "Contact Support"), "supportUrl"},
    {JxMainWindowBase::ActFaq, "actionFaq", QT_TRANSLATE_NOOP("JxMainWindowBase", "FAQ"), "faqUrl"},
    {JxMainWindowBase::ActAbout, "actionAbout", QT_TRANSLATE_NOOP("JxMainWindowBase", "About..."), nullptr},
};

// Title buttons show glyphs, so the skin's text colour carries over to them.
QToolButton* makeTitleButton(QWidget* parent, const char* name, const QString& glyph)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    // A click on a title button must not take the keyboard focus away from the field the user is
    // working in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setText(glyph);
    return b;
}
} // namespace

// Qt::Window keeps this a window of its own even when it has a parent; without it a parented
// widget would be drawn inside the parent.
JxMainWindowBase::JxMainWindowBase(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window | Qt::FramelessWindowHint)
{
    // Closing only hides the window, so it can be shown again and whoever created it has to delete
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Without tracking, move events come only while a button is held, and the cursor could not
    // change when the pointer merely passes over the border.
    setMouseTracking(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    outer->setSpacing(0);
    buildTitleBar();
    outer->addWidget(m_titleBar);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("jxMainWindowBaseClient"));
    outer->addWidget(m_client, 1);
    // Has to follow buildTitleBar(), whose buttons it uses without a check. Actions and menus do
    // not exist yet; the null checks there skip them.
    retranslateBase();
}

JxMainWindowBase::~JxMainWindowBase() = default;

void JxMainWindowBase::buildTitleBar()
{
    m_titleBar = new QFrame(this);
    m_titleBar->setObjectName(QStringLiteral("jxTitleBar"));
    m_titleBar->installEventFilter(this);
    auto* row = new QHBoxLayout(m_titleBar);
    row->setContentsMargins(8, 2, 2, 2);
    row->setSpacing(4);
    m_iconLabel = new QLabel(m_titleBar);
    m_iconLabel->setObjectName(QStringLiteral("jxTitleIcon"));
    m_iconLabel->setFixedSize(20, 20);
    m_titleLabel = new QLabel(m_titleBar);
    m_titleLabel->setObjectName(QStringLiteral("jxTitleText"));
    // The labels are filtered too, so that a press on the text or the icon moves the window just
    // as one on the bare bar does.
    m_titleLabel->installEventFilter(this);
    m_iconLabel->installEventFilter(this);
    row->addWidget(m_iconLabel);
    row->addWidget(m_titleLabel);
    row->addStretch(1);
    // Stays empty until setCustomTitleContents() fills it. Its place after the stretch keeps
    // custom contents at the right, next to the buttons.
    m_titleCustomHolder = new QHBoxLayout();
    m_titleCustomHolder->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_titleCustomHolder);
    m_btnHome = makeTitleButton(m_titleBar, "btnTitleHome", QStringLiteral("\u2302"));
    m_btnMin = makeTitleButton(m_titleBar, "btnTitleMin", QStringLiteral("\u2013"));
    m_btnMax = makeTitleButton(m_titleBar, "btnTitleMax", QStringLiteral("\u25A1"));
    m_btnClose = makeTitleButton(m_titleBar, "btnTitleClose", QStringLiteral("\u2715"));
    // Shown again by updateTitleShow() when its showJob is true.
    m_btnHome->hide();
    row->addWidget(m_btnHome);
    row->addWidget(m_btnMin);
    row->addWidget(m_btnMax);
    row->addWidget(m_btnClose);
    connect(m_btnHome, &QToolButton::clicked, this, &JxMainWindowBase::btnTitleButtonClicked);
    connect(m_btnMin, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(m_btnMax, &QToolButton::clicked, this, &JxMainWindowBase::toggleMaximized);
    connect(m_btnClose, &QToolButton::clicked, this, &QWidget::close);
}

// Can be called any number of times, since it only sets texts. It also runs after a change of
// window state, because the tooltip of the maximise button depends on that.
void JxMainWindowBase::retranslateBase()
{
    m_btnHome->setToolTip(tr("Home"));
    m_btnMin->setToolTip(tr("Minimize"));
    m_btnMax->setToolTip(isMaximized() ? tr("Restore") : tr("Maximize"));
    m_btnClose->setToolTip(tr("Close"));
    for (const ActionSpec& s : kActions) {
        // Null before appendStandardMenus() has run, and for an action the product does not offer.
        if (QAction* a = m_actions[s.number])
            a->setText(tr(s.text));
    }
    if (m_skinsMenu)
        m_skinsMenu->setTitle(tr("Skins"));
    if (m_skinGroup) {
        // The skin's id is kept in the action's data, so its shown name can be looked up anew in
        // the new language.
        for (QAction* a : m_skinGroup->actions())
            a->setText(JxResourceMgr::skinDisplayName(a->data().toString()));
    }
    if (m_languagesMenu)
        m_languagesMenu->setTitle(tr("Language"));
}

// Creates the actions and the skin and language menus. With a null bar they are still made but put
// in no menu, so the derived window can place them itself, for instance through standardAction().
void JxMainWindowBase::appendStandardMenus(QMenuBar* bar)
{
    JxProductInfo* info = JxProductInfo::instance();
    for (const ActionSpec& s : kActions) {
        if (m_actions[s.number])
            continue;
        // A product without a "faqUrl" value, for example, gets no FAQ action: its slot stays null
        // and the Help menu leaves it out.
        if (s.urlKey && info->extendParam(QLatin1String(s.urlKey), QString()).isEmpty())
            continue;
        // The update action needs both its address and the product's own switch.
        if (s.number == ActCheckUpdate && !info->isUpdateEnabled())
            continue;
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(s.objectName));
        a->setData(s.number);
        connect(a, &QAction::triggered, this, &JxMainWindowBase::onStandardAction);
        m_actions[s.number] = a;
    }
    m_skinsMenu = new QMenu(this);
    m_skinsMenu->setObjectName(QStringLiteral("menuSkins"));
    m_languagesMenu = new QMenu(this);
    m_languagesMenu->setObjectName(QStringLiteral("menuLanguages"));
    m_langGroup = new QActionGroup(this);
    m_skinGroup = new QActionGroup(this);
    connect(m_langGroup, &QActionGroup::triggered, this, &JxMainWindowBase::onLanguageChosen);
    connect(m_skinGroup, &QActionGroup::triggered, this, &JxMainWindowBase::onSkinChosen);
    fillLanguageAndSkinMenus();
    if (bar) {
        QMenu* help = bar->addMenu(tr("Help"));
        help->addMenu(m_skinsMenu);
        help->addMenu(m_languagesMenu);
        // The menu follows the order of the action numbers, which index the array, not the order
        // of the rows in kActions.
        for (QAction* a : m_actions) {
            if (a)
                help->addAction(a);
        }
    }
    // The actions were created without a text and the two menus without a title; this call
    // supplies them.
    retranslateBase();
}

// Needs the menus and groups to exist. setChecked() does not emit triggered(), so marking the
// current entries here starts no language or skin change, although the groups are already
// connected.
void JxMainWindowBase::fillLanguageAndSkinMenus()
{
    JxResourceMgr* res = JxResourceMgr::instance();
    for (const QString& lang : res->installLanguages()) {
        QAction* a = m_languagesMenu->addAction(JxResourceMgr::languageDisplayName(lang));
        // The handlers compare and store this id; the name shown in the menu is for the user only.
        a->setData(lang);
        a->setCheckable(true);
        a->setChecked(lang == res->currentLanguage());
        m_langGroup->addAction(a);
    }
    for (const QString& skin : res->installSkins()) {
        QAction* a = m_skinsMenu->addAction(JxResourceMgr::skinDisplayName(skin));
        a->setData(skin);
        a->setCheckable(true);
        a->setChecked(skin == res->currentSkin());
        m_skinGroup->addAction(a);
    }
}

void JxMainWindowBase::onMenuHelpToShow()
{
    // Keep the check marks in step with what is in force.
    JxResourceMgr* res = JxResourceMgr::instance();
    // The groups are null until appendStandardMenus() has run.
    if (m_langGroup) {
        for (QAction* a : m_langGroup->actions())
            a->setChecked(a->data().toString() == res->currentLanguage());
    }
    if (m_skinGroup) {
        for (QAction* a : m_skinGroup->actions())
            a->setChecked(a->data().toString() == res->currentSkin());
    }
}

// Offers the change to handleLanguageChange() first. True means it has been dealt with there, and
// nothing is saved or applied here; false means the language is stored in the settings and put in
// force.
void JxMainWindowBase::onLanguageChosen(QAction* a)
{
    const QString lang = a->data().toString();
    if (lang == JxResourceMgr::instance()->currentLanguage())
        return;
    if (handleLanguageChange(lang)) {
        // The click has already moved the check mark to the chosen entry. This puts it back on the
        // language in force, which may still be the old one.
        onMenuHelpToShow();
        return;
    }
    JxSettings::instance()->setCurrentLanguage(lang);
    JxResourceMgr::instance()->setCurrentLanguage(lang);
}

// Unlike the language, a skin that is already current is not filtered out: choosing it stores and
// sets it again.
void JxMainWindowBase::onSkinChosen(QAction* a)
{
    const QString skin = a->data().toString();
    JxSettings::instance()->setCurrentSkin(skin);
    JxResourceMgr::instance()->setCurrentSkin(skin);
}

// Works only as a slot of a QAction, since the action is taken from sender(). On a direct call
// sender() is null and nothing happens.
void JxMainWindowBase::onStandardAction()
{
    auto* a = qobject_cast<QAction*>(sender());
    if (!a)
        return;
    const int n = a->data().toInt();
    JxProductInfo* info = JxProductInfo::instance();
    // Rows with a urlKey are all links and are dealt with here; the switch below handles the rest.
    // The address is looked up at the click, with the language then current, so the actions need
    // no rebuilding after a language change.
    for (const ActionSpec& s : kActions) {
        if (s.number == n && s.urlKey) {
            // Where no browser opens the page, the user is told so and given
            // the address.
            const QString address =
                info->extendParam(QLatin1String(s.urlKey), JxResourceMgr::instance()->currentLanguage()).trimmed();
            // An empty address makes an invalid QUrl, which the link opener answers with a message
            // instead of opening anything.
            JxLinkOpener::openWithoutWaiting(this, QUrl(address, QUrl::TolerantMode));
            return;
        }
    }
    switch (n) {
    case ActLogFolder: {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/log");
        // The folder may not exist yet if nothing was logged; it is created so that the file
        // manager has something to show.
        QDir().mkpath(dir);
        JxFolderOpener::openWithoutWaiting(this, dir);
        break;
    }
    case ActMinimize:
        showMinimized();
        break;
    case ActExit:
        // Goes through the normal close event, so a derived window can still refuse, as with the
        // title bar's button.
        close();
        break;
    case ActAbout:
        showAbout();
        break;
    default:
        break;
    }
}

void JxMainWindowBase::showAbout()
{
    // The program's own framed dialog (title bar with its close button, skin
    // colours), so it looks and closes the same with or without a window
    // manager. Window-modal over this window: it comes forward with it
    // (JxSingleInstance::bringForward). Opened without waiting: it goes when
    // the user closes it.
    auto* dlg = new JxDialogBase(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setObjectName(QStringLiteral("JxAboutDialog"));
    dlg->setWindowTitle(tr("About"));
    auto* lay = new QVBoxLayout(dlg);
    auto* content = new QFrame(dlg);
    content->setObjectName(QStringLiteral("frmContent"));
    lay->addWidget(content);
    auto* cl = new QVBoxLayout(content);
    auto* icon = new QLabel(content);
    // Until setLargeIcon() has given a path, the application's own large icon is used.
    icon->setPixmap(QPixmap(m_largeIcon.isEmpty() ? JxResourceMgr::applicationLargeIconPath() : m_largeIcon)
                        .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setVisible(Framework::aboutIcnShow());
    cl->addWidget(icon, 0, Qt::AlignHCenter);
    auto* vert = new QFrame(content);
    vert->setObjectName(QStringLiteral("frmVertProductVersion"));
    auto* vl = new QVBoxLayout(vert);
    auto* name = new QLabel(vert);
    name->setObjectName(QStringLiteral("labelProduct_2"));
    vl->addWidget(name, 0, Qt::AlignHCenter);
    cl->addWidget(vert);
    auto* only = new QFrame(content);
    only->setObjectName(QStringLiteral("frmOnlyProductVersion"));
    auto* ol = new QVBoxLayout(only);
    auto* ver = new QLabel(only);
    ver->setObjectName(QStringLiteral("lblOnlyProductVersion"));
    ol->addWidget(ver, 0, Qt::AlignHCenter);
    cl->addWidget(only);
    JxProductInfo* info = JxProductInfo::instance();
    auto* copy = new QLabel(QStringLiteral("\u00A9 %1 %2").arg(info->foundToYear(), info->companyFullName()), content);
    cl->addWidget(copy, 0, Qt::AlignHCenter);
    name->setText(info->productName());
    ver->setText(info->productVersion());
    // Comes after the default texts are set, so that whatever the control writes into the dialog's
    // labels is not overwritten.
    if (m_control)
        m_control->fillProductVersionLabels(dlg);
    // The frame's border stays free; the content keeps the room it had.
    cl->setContentsMargins(24, 16, 24, 20);
    dlg->postCreateDerivedDialog(true, false, nullptr);
    dlg->open();
}

// Call this once the derived constructor is running or done: during the base constructor
// metaObject() still describes the base class, and the derived signal would not be found. One call
// is enough, as a second would connect the slot twice.
void JxMainWindowBase::postCreateDerivedMainWindow(bool, bool maximizable, QMenuBar*)
{
    // A limit already in force wins over the caller's wish for a maximise button.
    m_btnMax->setVisible(maximizable && !m_limitMax);
    // The derived window announces its maximise limit through its own signal.
    if (metaObject()->indexOfSignal("windowFlagsExChanged(int)") >= 0)
        connect(this, SIGNAL(windowFlagsExChanged(int)), this, SLOT(onWindowFlagsExChanged(int)));
    refreshTitle();
}

// Only bit 16 is tested: 272 (256 + 16) limits maximising, while 256 or 0 does not.
void JxMainWindowBase::onWindowFlagsExChanged(int flags)
{
    // Bit 16 limits maximising; 256 alone frees it.
    m_limitMax = (flags & 16) != 0;
    // Hiding the button does not end the maximised state, so a window that is maximised when the
    // limit arrives is restored here.
    if (m_limitMax && isMaximized())
        showNormal();
    m_btnMax->setVisible(!m_limitMax);
}

void JxMainWindowBase::setJxCommonMainWindowInt(JxCommonMainWindowInt* control)
{
    m_control = control;
}

// Null removes the contents. The earlier widget is only hidden: it stays a child of the title bar
// and is deleted with it.
void JxMainWindowBase::setCustomTitleContents(QWidget* w)
{
    if (m_customTitle)
        m_customTitle->hide();
    m_customTitle = w;
    if (w) {
        w->setParent(m_titleBar);
        m_titleCustomHolder->addWidget(w);
        // setParent() hides a widget, so it has to be shown again explicitly.
        w->show();
    }
}

bool JxMainWindowBase::isNeedCheckWhenClose() const
{
    return m_loopStarted;
}

// A number in range can still give null, when the product does not offer that action; callers must
// check.
QAction* JxMainWindowBase::standardAction(int number) const
{
    if (number < 1 || number > StandardActionCount)
        return nullptr;
    return m_actions[number];
}

// The label is what the user sees in the frameless window; the window title goes to the desktop,
// for its task bar or window list. Both values are kept so that refreshTitle() can set a new title
// without changing the Home button.
void JxMainWindowBase::updateTitleShow(bool showJob, const QString& title)
{
    m_showJob = showJob;
    m_title = title;
    m_btnHome->setVisible(showJob);
    m_titleLabel->setText(title);
    setWindowTitle(title);
}

QString JxMainWindowBase::titleText() const
{
    return m_titleLabel->text();
}

bool JxMainWindowBase::isHomeButtonVisible() const
{
    // isVisible() would be false whenever the whole window is hidden. isVisibleTo() tells whether
    // the button would appear with the window; it takes a non-const pointer, hence the cast.
    return m_btnHome->isVisibleTo(const_cast<JxMainWindowBase*>(this));
}

// When windowTitleText() returns false, the present title stays.
void JxMainWindowBase::refreshTitle()
{
    QString t;
    if (windowTitleText(t))
        updateTitleShow(m_showJob, t);
}

void JxMainWindowBase::saveWindowPos()
{
    JxSettings* s = JxSettings::instance();
    // The geometry is binary data; base64 turns it into plain ASCII that can be kept as a string.
    // loadDefaultWindowPos() decodes it in the same way.
    s->setValue(SettingKeys::WindowGeometry, QString::fromLatin1(saveGeometry().toBase64()));
    s->setValue(SettingKeys::WindowMaximized, isMaximized());
}

// Puts the window where it was last or, failing that, in the middle of the screen. Width and
// height count only when both are above zero.
void JxMainWindowBase::loadDefaultWindowPos(int width, int height, bool restoreSaved)
{
    JxSettings* s = JxSettings::instance();
    if (restoreSaved) {
        const QByteArray g = QByteArray::fromBase64(s->value(SettingKeys::WindowGeometry).toLatin1());
        // A missing value decodes to an empty array, and restoreGeometry() returns false for data
        // it cannot use. Both cases go on to the default size.
        if (!g.isEmpty() && restoreGeometry(g))
            return;
    }
    const double z = JxResourceMgr::getZoomDPI();
    // Only the built-in size is scaled: at a zoom of 1.5 it becomes 1500 x 1020. A size passed in
    // is taken as it is.
    QSize size = (width > 0 && height > 0) ? QSize(width, height) : QSize(int(1000 * z), int(680 * z));
    size = size.expandedTo(minimumSizeHint());
    if (const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = scr->availableGeometry();
        // Cut to the screen last, so the screen wins even over the minimum size hint.
        size = size.boundedTo(avail.size());
        resize(size);
        // With 1920 x 1040 available from 0,0 and a window of 1500 x 1020, the centre 959,519 less
        // 750,510 puts the corner at 209,9.
        move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        resize(size);
    }
}

void JxMainWindowBase::setLargeIcon(const QString& path)
{
    // Kept for showAbout(), even if the file turns out not to exist.
    m_largeIcon = path;
    QIcon icon;
    for (const QString& file : {JxResourceMgr::applicationIconPath(), path}) {
        // Both files go into one QIcon, which picks the better one for each size asked for. If
        // neither exists, the icons set before stay.
        if (QFileInfo::exists(file))
            icon.addFile(file);
    }
    if (icon.isNull())
        return;
    setWindowIcon(icon);
    // The title bar shows the icon at its own small size, smoothly reduced
    // from the nearest file, never a large picture squeezed pixel by pixel.
    const qreal ratio = m_iconLabel->devicePixelRatioF();
    const QSize size = m_iconLabel->size();
    // Sizes here are in device pixels: the label's 20 x 20 at a ratio of 2 asks for 40 x 40, and
    // setting the ratio below makes that picture fill 20 x 20 again.
    QPixmap pm = icon.pixmap(size * ratio);
    // QIcon does not enlarge a picture, so a small file can come back smaller than asked and is
    // scaled here.
    if (pm.size() != size * ratio)
        pm = pm.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pm.setDevicePixelRatio(ratio);
    m_iconLabel->setPixmap(pm);
}

// From now on isNeedCheckWhenClose() answers true; before this call it answers false.
void JxMainWindowBase::setAppEventLoopStarted()
{
    m_loopStarted = true;
}

// The default title is the product's name; returning true tells refreshTitle() to use it.
bool JxMainWindowBase::windowTitleText(QString& title)
{
    title = JxProductInfo::instance()->productName();
    return true;
}

bool JxMainWindowBase::handleLanguageChange(const QString&)
{
    // False leaves it to onLanguageChosen() to save and apply the language.
    return false;
}

bool JxMainWindowBase::feedbackRequested(bool)
{
    return false;
}

// Deletes at once, not through deleteLater(), so obj must not be in the middle of handling an
// event or emitting a signal. Null does no harm.
void JxMainWindowBase::destroyObject(QObject* obj)
{
    delete obj;
}

void JxMainWindowBase::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        retranslateBase();
        refreshTitle();
    } else if (e->type() == QEvent::WindowStateChange) {
        m_btnMax->setText(isMaximized() ? QStringLiteral("\u2750") : QStringLiteral("\u25A1"));
        // A maximised window has no border to drag, so its content may reach the screen's edges;
        // edgesAt() reports no edge in the same state.
        layout()->setContentsMargins(isMaximized() ? QMargins() : QMargins(kBorder, kBorder, kBorder, kBorder));
        // Brings the tooltip in step with the glyph: Restore while maximised, otherwise Maximize.
        retranslateBase();
    }
    QWidget::changeEvent(e);
}

// The limit blocks only the way up, so a maximised window can still be restored. The test matters
// for a double click on the title bar, which works even when the button is hidden.
void JxMainWindowBase::toggleMaximized()
{
    if (isMaximized())
        showNormal();
    else if (!m_limitMax)
        showMaximized();
}

// Tells which edges a point in the window's own coordinates touches. In a window 800 wide, x 0 to
// 3 is the left edge and 796 to 799 the right; the point 2,1 gives left and top together, a
// corner.
Qt::Edges JxMainWindowBase::edgesAt(const QPoint& p) const
{
    Qt::Edges e;
    if (isMaximized())
        return e;
    if (p.x() < kBorder)
        e |= Qt::LeftEdge;
    if (p.x() >= width() - kBorder)
        e |= Qt::RightEdge;
    if (p.y() < kBorder)
        e |= Qt::TopEdge;
    if (p.y() >= height() - kBorder)
        e |= Qt::BottomEdge;
    return e;
}

void JxMainWindowBase::mousePressEvent(QMouseEvent* e)
{
    const Qt::Edges edges = edgesAt(e->pos());
    // windowHandle() is null until the native window exists. The drag is left to the window
    // system, so no move or release handling is needed here.
    if (e->button() == Qt::LeftButton && edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return;
    }
    QWidget::mousePressEvent(e);
}

void JxMainWindowBase::mouseMoveEvent(QMouseEvent* e)
{
    const Qt::Edges edges = edgesAt(e->pos());
    // Corners are tested first, because the branches below would take them for a plain side. Top
    // left and bottom right share one diagonal cursor, the other two corners the opposite one.
    if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge)))
        setCursor(((edges & Qt::LeftEdge) && (edges & Qt::TopEdge)) || ((edges & Qt::RightEdge) && (edges & Qt::BottomEdge))
                      ? Qt::SizeFDiagCursor
                      : Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(e);
}

// Makes the title bar act like a system one: a left press starts moving the window, a double click
// maximises or restores it. Both are consumed by returning true; other events, such as a right
// click, go on to the widget.
bool JxMainWindowBase::eventFilter(QObject* obj, QEvent* e)
{
    if (obj == m_titleBar || obj == m_titleLabel || obj == m_iconLabel) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton && windowHandle()) {
                windowHandle()->startSystemMove();
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            toggleMaximized();
            return true;
        }
    }
    return QWidget::eventFilter(obj, e);
}
