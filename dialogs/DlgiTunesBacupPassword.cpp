#include "DlgiTunesBacupPassword.h"
#include "ui_DlgiTunesBacupPassword.h"

#include "BackupPasswordCheck.h"
#include "CiTunesBackup.h"
#include "Framework.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "PreferenceData.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace {
const char kTag[] = "iTunesPassword";
const QString kNoError = QStringLiteral(" ");  // keeps the error line's height
} // namespace

DlgiTunesBacupPassword::DlgiTunesBacupPassword(QWidget* parent)
    : JxDialogBase(parent, Qt::WindowFlags(), false), ui(new Ui::DlgiTunesBacupPassword), m_firstCheck(new QTimer(this))
{
    ui->setupUi(this);
    Framework::customStyleNoEtchWin8(ui->btnOk);
    setWindowTitle(JxProductInfo::instance()->productName());

    m_firstCheck->setSingleShot(true);
    m_firstCheck->setInterval(100);
    connect(m_firstCheck, &QTimer::timeout, this, &DlgiTunesBacupPassword::onCheckPasswordFirst);

    connect(ui->editCode, &QLineEdit::textEdited, this, &DlgiTunesBacupPassword::onPasswordChange);
    connect(ui->editCode, &QLineEdit::returnPressed, this, &DlgiTunesBacupPassword::onCheckPassword);
    connect(ui->btnCancel, &QPushButton::clicked, this, &DlgiTunesBacupPassword::onBtnCancelClicked);
    connect(ui->btnNo, &QPushButton::clicked, this, &DlgiTunesBacupPassword::onBtnNoClicked);
    connect(ui->btnOk, &QPushButton::clicked, this, &DlgiTunesBacupPassword::onBtnOkClicked);
    connect(ui->btnYes, &QPushButton::clicked, this, &DlgiTunesBacupPassword::onBtnYesClicked);

    // Yes goes in front of No.
    ui->btnBoxLayout->removeWidget(ui->btnYes);
    ui->btnBoxLayout->insertWidget(ui->btnBoxLayout->indexOf(ui->btnNo), ui->btnYes);
    ui->progressBar->hide();
    postCreateDerivedDialog(true, false, nullptr);
}

DlgiTunesBacupPassword::~DlgiTunesBacupPassword()
{
    // Waiting loops further down the stack end now; their frames find the
    // dialog gone and return.
    for (QEventLoop* loop : qAsConst(m_waits))
        loop->quit();
    m_waits.clear();
    if (m_check) {
        // The check cannot be interrupted and takes seconds; nobody waits for
        // it. It ends on its own, its answer is dropped and the thread object
        // goes once it has finished.
        if (m_check->isRunning())
            Log(kTag, 1, "A backup password check still runs; its answer will be dropped");
        BackupPasswordCheck::release(m_check);
        m_check = nullptr;
    }
    delete ui;
}

void DlgiTunesBacupPassword::run(CiTunesBackup* backup)
{
    setWindowTitle(JxProductInfo::instance()->productName());
    m_backup = backup;
    reset();
    m_firstCheck->start();
}

void DlgiTunesBacupPassword::reset()
{
    ui->lblError->setText(kNoError);
    ui->editCode->clear();
    m_accepted = false;
    m_cancelled = false;
    m_silent = true;
    showPage(PageWaiting);
    ui->retranslateUi(this);
    setWindowTitle(JxProductInfo::instance()->productName());
}

void DlgiTunesBacupPassword::showPage(int page, const QString& error)
{
    ui->btnYes->hide();
    ui->btnNo->hide();
    ui->btnCancel->hide();
    ui->btnOk->hide();
    if (page == PageCancel) {
        ui->stackedWidget->setCurrentWidget(ui->pgCancel);
        ui->btnYes->show();
        ui->btnNo->show();
    } else if (page == PagePassword) {
        ui->stackedWidget->setCurrentWidget(ui->pgPassword);
        ui->lblError->setText(error);
        ui->editCode->clear();
        ui->editCode->setFocus(Qt::ActiveWindowFocusReason);
        onPasswordChange(QString());
        ui->btnOk->show();
    } else {
        ui->stackedWidget->setCurrentWidget(ui->pgWaiting);
        ui->btnCancel->show();
    }
}

void DlgiTunesBacupPassword::onCheckPasswordFirst()
{
    if (m_check) {
        // A check of an earlier run (the user gave up on it) still owns the
        // library call; the next one starts only after it.
        while (m_check->isRunning() && !m_check->isFinished()) {
            if (m_cancelled)
                return;
            if (!waitOneSecond())
                return;
        }
        BackupPasswordCheck::release(m_check);
        m_check = nullptr;
    }
    if (m_cancelled)
        return;
    PreferenceData* prefs = PreferenceData::instance();
    m_check = new BackupPasswordCheck(m_backup, prefs->iTunesDecryptFolder(), nullptr);
    const QString remembered = m_backup ? prefs->iTunesPassword(m_backup->udid()) : QString();
    if (!remembered.isEmpty())
        tryPassword(remembered);  // silent: a failure shows no error
    else
        showPage(PagePassword, kNoError);
}

void DlgiTunesBacupPassword::tryPassword(const QString& password)
{
    showPage(PageWaiting);
    m_password = password;
    const quint64 id = ++m_tryId;
    if (!runCheck(password))
        return;  // the dialog is gone
    if (m_cancelled || id != m_tryId)
        return;
    takeResult(ui->stackedWidget->currentWidget() == ui->pgCancel);
}

bool DlgiTunesBacupPassword::runCheck(const QString& password)
{
    if (!m_check || m_check->isRunning())
        return true;
    m_check->setPassword(password);
    m_check->start(QThread::InheritPriority);
    while (!m_check->isFinished() && !m_cancelled) {
        if (!waitOneSecond())
            return false;
    }
    return true;
}

bool DlgiTunesBacupPassword::waitOneSecond()
{
    QPointer<DlgiTunesBacupPassword> self(this);
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    m_waits.append(&loop);
    loop.exec();
    if (!self)
        return false;
    m_waits.removeOne(&loop);
    return true;
}

void DlgiTunesBacupPassword::takeResult(bool question)
{
    if (m_check && m_check->result()) {
        m_accepted = true;
        if (m_backup)
            PreferenceData::instance()->saveITunesPassword(m_backup->udid(), m_password);
        // While the cancel question shows, the user's answer decides.
        if (!question)
            accept();
        return;
    }
    if (!question)
        showPage(PagePassword, failureText());
}

QString DlgiTunesBacupPassword::failureText() const
{
    // A damaged backup is said even after the silent try: no password helps.
    if (m_check && m_check->damaged())
        return tr("The iTunes backup file is damaged and cannot be opened.");
    if (m_silent)
        return kNoError;
    return tr("The password is incorrect. Please enter it again.");
}

void DlgiTunesBacupPassword::giveUp()
{
    m_accepted = false;
    m_cancelled = true;
    // The caller may delete the backup as soon as the dialog has ended; a
    // check still running works on its own copy and is heard of no more.
    m_backup = nullptr;
    for (QEventLoop* loop : qAsConst(m_waits))
        loop->quit();
}

void DlgiTunesBacupPassword::onPasswordChange(const QString& code)
{
    ui->btnOk->setEnabled(!code.isEmpty());
    if (!code.isEmpty())
        ui->lblError->setText(kNoError);
}

void DlgiTunesBacupPassword::onCheckPassword()
{
    if (ui->stackedWidget->currentWidget() != ui->pgPassword)
        return;
    const QString text = ui->editCode->text();
    if (text.trimmed().isEmpty())
        return;
    m_silent = false;
    tryPassword(text);  // exactly as typed, blanks included
}

void DlgiTunesBacupPassword::onBtnOkClicked()
{
    onCheckPassword();
}

void DlgiTunesBacupPassword::onBtnCancelClicked()
{
    showPage(PageCancel);
}

void DlgiTunesBacupPassword::onBtnYesClicked()
{
    giveUp();
    done(QDialog::Rejected);
}

void DlgiTunesBacupPassword::onBtnNoClicked()
{
    if (!m_check || m_check->isRunning()) {
        showPage(PageWaiting);
        return;
    }
    // The check's answer is taken here; the try still waiting for it must not
    // act on it a second time.
    ++m_tryId;
    takeResult(false);
}

void DlgiTunesBacupPassword::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Never rejects directly: the user confirms giving up first.
        showPage(PageCancel);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The field's returnPressed starts a try; no default button may
        // start a second one.
        event->accept();
        return;
    default:
        JxDialogBase::keyPressEvent(event);
    }
}

void DlgiTunesBacupPassword::closeEvent(QCloseEvent* event)
{
    if (ui->stackedWidget->currentWidget() == ui->pgCancel) {
        giveUp();
        JxDialogBase::closeEvent(event);  // rejects
        return;
    }
    event->ignore();
    showPage(PageCancel);
}
