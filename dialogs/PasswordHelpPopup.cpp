/*
 * Builds the two small help windows that explain a password, one for an iTunes backup and one for
 * a locked note. The shared constructor fills one form with three texts, and each subclass
 * supplies only an object name and those texts. The picture comes later, through setPicture(),
 * because its path depends on the language in use when the window is shown.
 */
#include "PasswordHelpPopup.h"
#include "ui_frmPasswordHelp.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>

namespace {
// A help window that never takes the focus from the dialog it explains.
constexpr Qt::WindowFlags kPopupFlags = Qt::ToolTip | Qt::FramelessWindowHint;
} // namespace

void PasswordHelp::setPicture(QLabel* label, const QString& path)
{
    // QIcon alone is not null for a missing file, so the loaded picture
    // decides too.
    const QIcon icon(path);
    const QPixmap pixmap(path);
    if (icon.isNull() || pixmap.isNull())
        return;
    // The loaded pixmap gives only the size. The icon is asked for the picture at that size, so a
    // file of 300 by 200 is requested as 300 by 200, whatever the label measures.
    label->setPixmap(icon.pixmap(pixmap.size(), QIcon::Normal, QIcon::Off));
}

PasswordHelpPopup::PasswordHelpPopup(QWidget* parent, const QString& objectName, const Texts& texts)
    : JxWidgetBase(parent, kPopupFlags, false), ui(new Ui::frmPasswordHelp)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui->setupUi(this);
    // The skin tells the two pop-ups apart by class and object name.
    setObjectName(objectName);
    ui->label->setText(texts.title);
    ui->lblInfo->setText(texts.info);
    ui->lblTip->setText(texts.tip);
}

PasswordHelpPopup::~PasswordHelpPopup()
{
    // Frees only the struct of pointers; the labels are children of this window and go with it.
    delete ui;
}

void PasswordHelpPopup::setPicture(const QString& path)
{
    PasswordHelp::setPicture(ui->lblPix, path);
}

// tr() is static, so it can run before the base class is built. It looks the texts up under this
// class's own name.
frmiTunesPassword::frmiTunesPassword(QWidget* parent)
    : PasswordHelpPopup(parent, QStringLiteral("frmiTunesPassword"),
                        {tr("What is iTunes backup password? "),
                         tr("When you back up iOS device on this computer, iTunes offers you \"Encrypt backup\" option, "
                            "where a password is needed to protect your backup."),
                         tr("Still have more questions about the password for iTunes? Click the \"iTunes backup "
                            "password\" link to learn more.")})
{
}

frmNotePassword::frmNotePassword(QWidget* parent)
    : PasswordHelpPopup(parent, QStringLiteral("frmNotePassword"),
                        {tr("What is note password?"),
                         tr("When you are done with your note, click \"Lock Note\" option, and you'll be asked a "
                            "password to lock this note."),
                         tr("Still have more questions about the password for encrypted notes? Click the \"encrypted "
                            "notes' password\" link to learn more.")})
{
}
