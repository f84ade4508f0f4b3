#include "JxMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Shared by all boxes and not owned here: it has to stay alive until setStandIn() replaces it or
// sets it to null.
JxMessageBox::StandIn* g_standIn = nullptr;

bool answeredByStandIn(JxMessageBox::Record& rec)
{
    return g_standIn && g_standIn->answer(rec);
}

void tellAnswered(const JxMessageBox::Record& rec)
{
    if (g_standIn)
        g_standIn->answered(rec);
}

// The box lives on the stack for the length of the call. The buttons must be set before the
// default, because setDefaultButton() looks the button up among those already present.
int runStatic(QWidget* parent, int icon, const QString& title, const QString& text, int buttons, int def, int esc)
{
    JxMessageBox box(parent);
    box.setMsgTitle(title);
    box.setLabelInfo(text);
    box.setIcon(icon);
    box.setButtons(buttons);
    box.setDefaultButton(def);
    box.setEscapeButton(esc);
    return box.exec();
}
} // namespace

JxMessageBox::JxMessageBox(QWidget* parent)
    : JxDialogBase(parent, {}, false)
{
    setObjectName(QStringLiteral("JxMessageBox"));
    // The same parts as the program's other dialogs, so the skin's rules for
    // them (frame, content, button area) apply here too.
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* client = new QFrame(this);
    // The style sheet finds these parts by object name, so renaming one detaches it from its skin
    // rules.
    client->setObjectName(QStringLiteral("jxDialogExClient"));
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setSpacing(0);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QFrame(client);
    content->setObjectName(QStringLiteral("frmContent"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    m_iconLabel = new QLabel(content);
    m_iconLabel->setObjectName(QStringLiteral("labelIcon"));
    m_iconLabel->setAlignment(Qt::AlignTop);
    m_iconLabel->hide();
    m_label = new QLabel(content);
    m_label->setObjectName(QStringLiteral("labelinfo"));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_label->setOpenExternalLinks(true);
    m_label->setMinimumWidth(300);
    row->addWidget(m_iconLabel);
    row->addWidget(m_label, 1);
    clientLayout->addWidget(content, 1);
    auto* buttonArea = new QFrame(client);
    buttonArea->setObjectName(QStringLiteral("frmButtonBoxBackGround"));
    buttonArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* buttonRow = new QHBoxLayout(buttonArea);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_box = new QDialogButtonBox(buttonArea);
    m_box->setObjectName(QStringLiteral("buttonBox"));
    buttonRow->addWidget(m_box);
    clientLayout->addWidget(buttonArea);
    outer->addWidget(client);
    // m_clicked is stored before done(), because done() emits finished and the handler in ask()
    // reads it. Pressing Ok, for example, closes the box with 0x400 as its result.
    connect(m_box, &QDialogButtonBox::clicked, this, [this](QAbstractButton* b) {
        m_clicked = int(m_box->standardButton(b));
        done(m_clicked);
    });
    setButtons(Ok);
    // Sized by its layout as before: a long text keeps its wrapped height.
    postCreateDerivedDialog(true, true, nullptr);
}

JxMessageBox::~JxMessageBox() = default;

void JxMessageBox::setMsgTitle(const QString& title)
{
    // Kept besides the window title because exec() copies it into the Record.
    m_title = title;
    setWindowTitle(title);
}

void JxMessageBox::setLabelInfo(const QString& text)
{
    // QLabel detects the format itself: text that looks like HTML is shown as rich text, and its
    // links open outside the program.
    m_label->setText(text);
}

void JxMessageBox::setIcon(int icon)
{
    m_icon = icon;
    // The skin names the pictures when the box is polished.
    ensurePolished();
    showIcon();
}

// Reached through the picture properties. Redrawing at once lets a path that arrives after
// setIcon() replace the picture already shown.
void JxMessageBox::setPix(int index, const QString& path)
{
    m_pix[index] = path;
    showIcon();
}

void JxMessageBox::showIcon()
{
    int index;
    QStyle::StandardPixmap sp;
    // The index follows the property order, one below the icon value: iconWarning is 3 and uses
    // m_pix[2]. Other values, iconNone included, hide the label.
    switch (m_icon) {
    case iconInformation: index = 0; sp = QStyle::SP_MessageBoxInformation; break;
    case iconQuestion: index = 1; sp = QStyle::SP_MessageBoxQuestion; break;
    case iconWarning: index = 2; sp = QStyle::SP_MessageBoxWarning; break;
    default: m_iconLabel->hide(); return;
    }
    QPixmap pix(m_pix[index]);
    // A skin without the picture still shows which kind of box this is.
    if (pix.isNull())
        pix = style()->standardIcon(sp).pixmap(iconSize, iconSize);
    m_iconLabel->setPixmap(pix);
    m_iconLabel->show();
}

void JxMessageBox::setButtons(int buttons)
{
    m_buttons = buttons;
    // Qt discards the previous standard buttons here, and with them any default or focus they had.
    m_box->setStandardButtons(QDialogButtonBox::StandardButtons(buttons));
}

void JxMessageBox::setDefaultButton(int button)
{
    m_default = button;
    // A value that is not among the buttons finds nothing; it is still recorded but no button gets
    // the focus.
    if (QPushButton* b = m_box->button(QDialogButtonBox::StandardButton(button))) {
        b->setDefault(true);
        b->setFocus();
    }
}

void JxMessageBox::setEscapeButton(int button)
{
    m_escape = button;
}

int JxMessageBox::exec()
{
    Record rec{m_title, m_label->text(), m_icon, m_buttons, m_default, m_escape, 0};
    if (answeredByStandIn(rec)) {
        tellAnswered(rec);
        return rec.answer;
    }
    // Cleared so that a click from an earlier run of the same box cannot count when this run is
    // closed without one.
    m_clicked = 0;
    // Yes gives 0x4000. Closing gives the escape button if one is set, otherwise Cancel for a
    // result of 0, and any other result unchanged.
    const int r = QDialog::exec();
    // Closed without a button: the escape button counts as pressed.
    rec.answer = m_clicked ? m_clicked : (m_escape ? m_escape : (r == 0 ? Cancel : r));
    tellAnswered(rec);
    return rec.answer;
}

int JxMessageBox::information(QWidget* parent, const QString& title, const QString& text, int buttons, int def, int esc, bool)
{
    return runStatic(parent, iconInformation, title, text, buttons, def, esc);
}

int JxMessageBox::warning(QWidget* parent, const QString& title, const QString& text, int buttons, int def, int esc, bool)
{
    return runStatic(parent, iconWarning, title, text, buttons, def, esc);
}

int JxMessageBox::question(QWidget* parent, const QString& title, const QString& text, int buttons, int def, int esc, bool)
{
    return runStatic(parent, iconQuestion, title, text, buttons, def, esc);
}

JxMessageBox* JxMessageBox::ask(QWidget* parent, int icon, const QString& title, const QString& text, int buttons,
                                int def, int esc, QObject* context, std::function<void(int)> done)
{
    QPointer<QObject> guard(context);
    // Captures by value, since it runs after ask() has returned. The guard turns null when context
    // is deleted, and the answer is then dropped.
    auto hand = [guard, done](int answer) {
        if (guard && done)
            done(answer);
    };
    Record rec{title, text, icon, buttons, def, esc, 0};
    if (answeredByStandIn(rec)) {
        tellAnswered(rec);
        const int answer = rec.answer;
        // Queued so that the callback runs after ask() has returned, as it does with a real box.
        QTimer::singleShot(0, context ? context : qApp, [hand, answer] { hand(answer); });
        return nullptr;
    }
    auto* box = new JxMessageBox(parent);
    // The box deletes itself on closing, so the returned pointer must not be used after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setMsgTitle(title);
    box->setLabelInfo(text);
    box->setIcon(icon);
    box->setButtons(buttons);
    box->setDefaultButton(def);
    box->setEscapeButton(esc);
    box->adjustSize();
    box->m_clicked = 0;
    // Mutable because the answer is written into the lambda's own copy of rec. The choice follows
    // the same order as in exec().
    connect(box, &QDialog::finished, box, [box, rec, hand](int r) mutable {
        rec.answer = box->m_clicked ? box->m_clicked : (rec.escapeButton ? rec.escapeButton : (r == 0 ? Cancel : r));
        tellAnswered(rec);
        hand(rec.answer);
    });
    box->open();
    return box;
}

void JxMessageBox::setStandIn(StandIn* standIn)
{
    g_standIn = standIn;
}
