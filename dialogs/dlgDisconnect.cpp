/*
 * Builds, in code and without a form, a dialog that explains what to do after a device was
 * disconnected in scanning mode. Nested frames hold three rows: an icon with a title, two columns
 * with a text above a picture, and the tips. The constructor creates the labels without text, then
 * retranslate() fills them, and does so again at each language change. The skin finds widgets by
 * their object names, so a renamed one can lose its styling.
 */
#include "dlgDisconnect.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// The label belongs to its parent widget, so a caller keeps the pointer only to set a text later.
// A wrapped label also starts at the top left, so that texts of different length side by side
// begin at the same height.
QLabel* label(QWidget* on, const char* name, bool wrapped)
{
    auto* l = new QLabel(on);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(wrapped);
    if (wrapped)
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QFrame* frame(QWidget* on, const char* name)
{
    auto* f = new QFrame(on);
    f->setObjectName(QLatin1String(name));
    return f;
}
} // namespace

dlgDisconnect::dlgDisconnect(QWidget* parent)
    : JxDialogBase(parent)
{
    setObjectName(QStringLiteral("dlgDisconnect"));
    resize(600, 168);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("layoutDisconnectDialog"));
    QFrame* client = frame(this, "jxDialogExClient");
    outer->addWidget(client);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setObjectName(QStringLiteral("verticalLayout"));
    QFrame* content = frame(client, "frmContent");
    clientLayout->addWidget(content);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setObjectName(QStringLiteral("layoutContent"));
    QFrame* container = frame(content, "frmContentContainer");
    contentLayout->addWidget(container);
    auto* layout = new QVBoxLayout(container);
    layout->setObjectName(QStringLiteral("layoutContentContainer"));

    // The icon and the two pictures come from the skin through their names.
    QFrame* prompt = frame(container, "frmPrompt");
    auto* promptRow = new QHBoxLayout(prompt);
    promptRow->addWidget(label(prompt, "lblIcon", false));
    m_lblPromptTitle = label(prompt, "lblPromptTitle", false);
    promptRow->addWidget(m_lblPromptTitle, 1);
    layout->addWidget(prompt);

    QFrame* detail = frame(container, "frmDetail");
    auto* detailRow = new QHBoxLayout(detail);
    QFrame* left = frame(detail, "frmDetailLeft");
    auto* leftColumn = new QVBoxLayout(left);
    m_lblDetailLeft = label(left, "lblDetailLeft", true);
    leftColumn->addWidget(m_lblDetailLeft);
    leftColumn->addWidget(label(left, "lblDetailLeftImage", false));
    QFrame* right = frame(detail, "frmDetailRight");
    auto* rightColumn = new QVBoxLayout(right);
    m_lblDetailRight = label(right, "lblDetailRight", true);
    rightColumn->addWidget(m_lblDetailRight);
    rightColumn->addWidget(label(right, "lblDetailRightImage", false));
    // Equal stretch aims at columns of equal width, however long their texts are: 500 pixels to
    // share give 250 each, unless a minimum size prevents it.
    detailRow->addWidget(left, 1);
    detailRow->addWidget(right, 1);
    layout->addWidget(detail);

    QFrame* tips = frame(container, "frmTips");
    auto* tipsRow = new QHBoxLayout(tips);
    m_lblTips = label(tips, "lblTips", false);
    // This label does not wrap, so label() left it centred vertically. The top alignment puts it
    // level with the first line of the wrapped tips beside it.
    m_lblTips->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblTipsText = label(tips, "lblTipsText", true);
    tipsRow->addWidget(m_lblTips);
    tipsRow->addWidget(m_lblTipsText, 1);
    layout->addWidget(tips);

    // Must come after all five text labels exist, since retranslate() uses their pointers
    // unchecked.
    retranslate();
    postCreateDerivedDialog(true, false, nullptr);
}

dlgDisconnect::~dlgDisconnect() = default;

void dlgDisconnect::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // Passed on in every case, so the base class sees the language change too.
    JxDialogBase::changeEvent(event);
}

// A new text belongs here rather than in the constructor, or it would keep the old language after
// a switch. The English text is also the lookup key, so changing it calls for new translations.
void dlgDisconnect::retranslate()
{
    m_lblPromptTitle->setText(tr("Oops, the device is disconnected."));
    m_lblDetailLeft->setText(tr("1. If the following picture shows up on your device\u2019s screen, your device is "
                                "still in scanning mode. You can reconnect it to computer and scan it directly."));
    m_lblDetailRight->setText(tr("2. The following picture may show up on your device's screen if you restart your "
                                 "device manually. To return to the normal mode, please reconnect your device and "
                                 "click the \"Exit Scanning Mode\" button at the lower-left corner."));
    m_lblTips->setText(tr("Tips:"));
    m_lblTipsText->setText(tr("If you want to exit scanning mode, please reconnect your device and close the "
                              "program, your device will exit scanning mode automatically."));
}
