/*
 * Asks for the password of an encrypted iTunes backup and starts its test through the device
 * layer. accept() locks the input, plays an animation and starts the test, but leaves the dialog
 * open; the caller makes it editable again with reset(), while reject() stops the backup and
 * closes. accept() and reset() change m_testing and the Ok button together, so one test cannot be
 * started on top of another. An event filter on the tip label shows and hides the help window.
 */
#include "dlgPassword.h"
#include "ui_dlgPassword.h"

#include "CDevice.h"
#include "Framework.h"
#include "HiDpiImage.h"
#include "JxProductInfo.h"
#include "PasswordHelpPopup.h"

#include <QCloseEvent>
#include <QMovie>
#include <QPushButton>
#include <QtMath>

dlgPassword::dlgPassword(QWidget* parent)
    : JxDialogBase(parent, Qt::WindowFlags(), false), ui(new Ui::dlgPassword)
{
    ui->setupUi(this);
    setWindowTitle(JxProductInfo::instance()->productName());
    QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    Framework::customStyleNoEtchWin8(ok);
    // Return always means Ok, whichever button has the focus: while a test
    // runs (Ok disabled) it does nothing, and never cancels the backup.
    for (QAbstractButton* b : ui->buttonBox->buttons()) {
        if (auto* pb = qobject_cast<QPushButton*>(b))
            pb->setAutoDefault(false);
    }
    ok->setDefault(true);
    ui->lblTip->installEventFilter(this);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgPassword::~dlgPassword()
{
    // Neither the animation nor the help window is given a parent, so both must be deleted here.
    // They stay null until first use, which delete accepts.
    delete m_movie;
    delete m_help;
    delete ui;
}

void dlgPassword::setGifBackupTest(const QString& path)
{
    m_gifPath = resolveHiDpiImagePath(path, m_scale);
}

void dlgPassword::reset(bool wrongPassword)
{
    if (m_movie)
        m_movie->stop();
    ui->lblGif->setMovie(nullptr);
    ui->lblGif->clear();
    // The address is escaped because it stands inside a quoted attribute: a quote mark in it would
    // otherwise end the link early.
    ui->lblTip->setText(
        tr("The data on this iOS device is encrypted via iTunes. Please enter the <a href=\"%1\">iTunes backup "
           "password</a> for this iOS device to complete the backup.")
            .arg(JxProductInfo::instance()->extendParam(QStringLiteral("iTunesPasswordUrl"), QString())
                     .toHtmlEscaped()));
    ui->lblError->setText(wrongPassword ? tr("The password is incorrect. Please enter it again.") : QString());
    ui->editCode->setReadOnly(false);
    ui->editCode->clear();
    ui->editCode->setFocus();
    m_testing = false;
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}

QString dlgPassword::password() const
{
    return ui->editCode->text();
}

void dlgPassword::accept()
{
    if (m_testing)
        return;  // one confirmation, one test
    // Only a text without characters is refused; one made of blanks goes to the test as typed.
    if (ui->editCode->text().isEmpty()) {
        ui->lblError->setText(tr("Password cannot be empty!"));
        return;
    }
    ui->editCode->setReadOnly(true);
    ui->lblError->clear();
    if (!m_movie) {
        m_movie = new QMovie(m_gifPath);
        const QSize box = ui->lblGif->size();
        // With m_scale at 1.5, a label of 24 by 24 gets frames of 36 by 36.
        m_movie->setScaledSize(QSize(qRound(box.width() * m_scale), qRound(box.height() * m_scale)));
    }
    ui->lblGif->setMovie(m_movie);
    m_movie->start();
    ui->lblTip->setText(tr("Verifying password, please wait..."));
    // Set before the device calls, so that a reset() made while they run is not undone afterwards.
    m_testing = true;
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    ui->editCode->setFocus();
    CDevice* device = CDevice::instance();
    device->backup(ui->editCode->text());
    device->backupStart(true);
}

void dlgPassword::reject()
{
    CDevice::instance()->backupStop();
    m_testing = false;
    JxDialogBase::reject();
}

void dlgPassword::closeEvent(QCloseEvent* event)
{
    // Closing the window takes the same way as Cancel, so the backup is stopped here too.
    event->ignore();
    reject();
}

bool dlgPassword::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->lblTip) {
        if (event->type() == QEvent::CursorChange) {
            // The label shows the pointing hand while the mouse is over its link.
            if (ui->lblTip->cursor().shape() != Qt::ArrowCursor)
                PasswordHelp::show(m_help, m_picturePattern);
            else if (m_help)
                m_help->hide();
        } else if (event->type() == QEvent::Leave) {
            if (m_help)
                m_help->hide();
        }
    }
    // The filter only watches: unless the base class takes the event, the label still receives it.
    return JxDialogBase::eventFilter(watched, event);
}
