/*
 * Builds a message box whose buttons map to caller-chosen ids, and runs it either blocking through
 * exec() or window-modal through ask(). Both ways first take from one process-wide queue of
 * prepared answers, oldest first. A click is looked up in the id map and goes to done(), where a
 * close without a click is turned into the escape id if one is set; ask() then gets the result
 * through the finished signal.
 */
#include "DlgExtendMsgBox.h"

#include "ui_DlgExtendMsgBox.h"

#include "JxMessageBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
QList<int>& queuedAnswers()
{
    static QList<int> answers;
    return answers;
}

QStringList& askedList()
{
    static QStringList texts;
    return texts;
}
} // namespace

DlgExtendMsgBox::DlgExtendMsgBox(QWidget* parent)
    : JxDialogBase(parent, Qt::Dialog | Qt::WindowStaysOnTopHint, false)
    , ui(new Ui::DlgExtendMsgBox)
{
    ui->setupUi(this);
    setIconFromMessageBox(false);
    // placeButton() adds to this layout, so it must exist before the first button.
    auto* row = new QHBoxLayout(ui->frmDialogButtons);
    row->setContentsMargins(0, 0, 0, 0);
    ui->chkRemind->hide();
    // This button box is not put into the dialog: it only makes standard buttons with their usual
    // texts. It has no parent, so the destructor deletes it.
    m_factory = new QDialogButtonBox();
    ui->frmUserContent->hide();
    postCreateDerivedDialog(true, false, nullptr);
}

DlgExtendMsgBox::~DlgExtendMsgBox()
{
    delete m_factory;
    delete ui;
}

// The icon looks exactly like the framework message box's under the current skin.
void DlgExtendMsgBox::setIconFromMessageBox(bool question)
{
    JxMessageBox box(nullptr);
    // Polishing applies the style sheet to a box that is not shown, so it must come before the
    // pictures are read.
    box.ensurePolished();
    // The skin names its own pictures for the boxes; the style's stock icon
    // only stands in for a skin without them.
    QPixmap pix(question ? box.questionPix() : box.informationPix());
    if (pix.isNull()) {
        const QIcon icon = box.style()->standardIcon(
            question ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxInformation, nullptr, &box);
        const QSize size(JxMessageBox::iconSize, JxMessageBox::iconSize);
        pix = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    }
    ui->labelicon->setPixmap(pix);
}

void DlgExtendMsgBox::placeButton(QAbstractButton* button, int id, bool isDefault)
{
    // Adding to the layout makes the frame the button's parent, also for one that came from
    // m_factory.
    ui->frmDialogButtons->layout()->addWidget(button);
    if (isDefault) {
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setDefault(true);
        button->setFocus(Qt::OtherFocusReason);
    }
    m_buttonIds.insert(button, id);
    connect(button, SIGNAL(clicked()), this, SLOT(onBtnClicked()));
}

void DlgExtendMsgBox::addButton(const QString& text, int id, bool isDefault)
{
    placeButton(new QPushButton(text), id, isDefault);
}

void DlgExtendMsgBox::addStandardButton(QDialogButtonBox::StandardButton button, int id, bool isDefault)
{
    QPushButton* b = m_factory->addButton(button);
    if (!b)
        return;
    // With id -1, Ok gives its enum value 0x400, so 1024 is the result.
    placeButton(b, id == -1 ? int(button) : id, isDefault);
}

void DlgExtendMsgBox::setTitleAndText(const QString& title, const QString& text)
{
    setWindowTitle(title);
    ui->labelinfo->setText(text);
}

void DlgExtendMsgBox::setQuestionIcon()
{
    setIconFromMessageBox(true);
}

void DlgExtendMsgBox::setRemindCheckBox(bool visible, const QString& text)
{
    if (visible)
        ui->chkRemind->setText(text);
    ui->chkRemind->setVisible(visible);
}

bool DlgExtendMsgBox::isRemindChecked() const
{
    return ui->chkRemind->isChecked();
}

void DlgExtendMsgBox::setEscapeId(int id)
{
    m_escapeId = id;
}

int DlgExtendMsgBox::exec()
{
    // A queued answer returns at once, without passing through done(), so the escape id plays no
    // part.
    if (!queuedAnswers().isEmpty())
        return queuedAnswers().takeFirst();
    return JxDialogBase::exec();
}

void DlgExtendMsgBox::done(int nRet)
{
    if (m_escapeId >= 0 && !m_clicked)
        nRet = m_escapeId;
    JxDialogBase::done(nRet);
}

void DlgExtendMsgBox::onBtnClicked()
{
    // Must be set before done() runs, or the escape id would replace the id of the clicked button.
    m_clicked = true;
    auto* b = qobject_cast<QAbstractButton*>(sender());
    done(m_buttonIds.value(b, -1));
}

DlgExtendMsgBox* DlgExtendMsgBox::ask(QWidget* parent, const QString& title, const QString& text,
                                      QMap<int, QString> customButtons,
                                      QMap<int, QDialogButtonBox::StandardButton> standardButtons, QList<int> order,
                                      int defaultId, int escapeId, const QString& checkText, QObject* context,
                                      std::function<void(int, bool)> done)
{
    // The guard goes null when context is destroyed, and done is then not called. A null context
    // gives a null guard from the start, so no answer is handed over.
    QPointer<QObject> guard(context);
    auto hand = [guard, done](int id, bool checked) {
        if (guard && done)
            done(id, checked);
    };
    askedList().append(text);
    if (askedList().size() > 50)
        askedList().removeFirst();
    if (!queuedAnswers().isEmpty()) {
        const int id = queuedAnswers().takeFirst();
        // The zero timer delivers the answer from the event loop, so the caller sees ask() return
        // before done runs, as with a real box.
        QTimer::singleShot(0, context ? context : qApp, [hand, id] { hand(id, false); });
        return nullptr;
    }
    auto* dlg = new DlgExtendMsgBox(parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setTitleAndText(title, text);
    if (!checkText.isEmpty())
        dlg->setRemindCheckBox(true, checkText);
    for (int id : qAsConst(order)) {
        if (customButtons.contains(id))
            dlg->addButton(customButtons.value(id), id, id == defaultId);
        if (standardButtons.contains(id))
            dlg->addStandardButton(standardButtons.value(id), id, id == defaultId);
    }
    if (escapeId >= 0)
        dlg->setEscapeId(escapeId);
    // The check box is read while the signal is being handled, because the box deletes itself
    // after closing.
    connect(dlg, &QDialog::finished, dlg, [dlg, hand](int id) { hand(id, dlg->isRemindChecked()); });
    dlg->setWindowModality(Qt::WindowModal);
    dlg->open();
    return dlg;
}

QStringList DlgExtendMsgBox::askedTexts()
{
    return askedList();
}

void DlgExtendMsgBox::clearAskedTexts()
{
    askedList().clear();
}

void DlgExtendMsgBox::pushAnswer(int id)
{
    queuedAnswers().append(id);
}

int DlgExtendMsgBox::pendingAnswers()
{
    return queuedAnswers().size();
}
