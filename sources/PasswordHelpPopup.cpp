#include "PasswordHelpPopup.h"
#include "ui_frmNotePassword.h"
#include "ui_frmiTunesPassword.h"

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
    label->setPixmap(icon.pixmap(pixmap.size(), QIcon::Normal, QIcon::Off));
}

frmiTunesPassword::frmiTunesPassword(QWidget* parent)
    : JxWidgetBase(parent, kPopupFlags, false), ui(new Ui::frmiTunesPassword)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui->setupUi(this);
}

frmiTunesPassword::~frmiTunesPassword()
{
    delete ui;
}

void frmiTunesPassword::setPicture(const QString& path)
{
    PasswordHelp::setPicture(ui->lblPix, path);
}

frmNotePassword::frmNotePassword(QWidget* parent)
    : JxWidgetBase(parent, kPopupFlags, false), ui(new Ui::frmNotePassword)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui->setupUi(this);
}

frmNotePassword::~frmNotePassword()
{
    delete ui;
}

void frmNotePassword::setPicture(const QString& path)
{
    PasswordHelp::setPicture(ui->lblPix, path);
}
