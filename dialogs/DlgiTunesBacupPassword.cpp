#include "DlgiTunesBacupPassword.h"
#include "ui_DlgiTunesBacupPassword.h"

#include "BackupPasswordCheck.h"
#include "CiTunesBackup.h"
#include "Framework.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "PreferenceData.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <memory>

namespace {
const char kTag[] = "iTunesPassword";
const QString kNoError = QStringLiteral(" ");  // keeps the error line's height
// The waiting page stays at least this long: a quick answer does not flash
// it away before the user has read it, and Cancel on it is still taken.
constexpr int kMinWaitingMs = 1000;
} // namespace

DlgiTunesBacupPassword::DlgiTunesBacupPassword(QWidget* parent)
    : JxDialogBase(parent, Qt::WindowFlags(), false), ui(new Ui::DlgiTunesBacupPassword), m_firstCheck(new ClockTimer(this)),
      m_answerHold(new ClockTimer(this))
{
    ui->setupUi(this);
    Framework::customStyleNoEtchWin8(ui->btnOk);
    setWindowTitle(JxProductInfo::instance()->productName());

    m_firstCheck->setSingleShot(true);
    m_firstCheck->setInterval(100);
    connect(m_firstCheck, &ClockTimer::timeout, this, &DlgiTunesBacupPassword::onCheckPasswordFirst);
    m_answerHold->setSingleShot(true);
    connect(m_answerHold, &ClockTimer::timeout, this, &DlgiTunesBacupPassword::onAnswerDue);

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
    if (m_check) {
        // The check cannot be interrupted and takes seconds; nobody waits for
        // it. It ends on its own, its answer is dropped and the object goes
        // once it has answered.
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
    m_startPending = false;
    m_firstCheck->start();
}

void DlgiTunesBacupPassword::reset()
{
    ui->lblError->setText(kNoError);
    ui->editCode->clear();
    m_accepted = false;
    m_cancelled = false;
    m_silent = true;
    m_awaiting = false;
    m_answerHold->stop();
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
    m_startPending = false;
    if (m_cancelled)
        return;
    if (m_check && m_check->isRunning()) {
        // A check of an earlier run (the user gave up on it) still owns the
        // library call; the next one starts when it has answered.
        m_startPending = true;
        return;
    }
    BackupPasswordCheck::release(m_check);
    m_check = nullptr;
    PreferenceData* prefs = PreferenceData::instance();
    m_check = new BackupPasswordCheck(m_backup, prefs->iTunesDecryptFolder(), nullptr);
    connect(m_check, &BackupPasswordCheck::finished, this, &DlgiTunesBacupPassword::onCheckFinished);
    // A remembered password is read once the keyring has answered (an unlock
    // prompt may come first); the dialog shows its waiting page meanwhile.
    auto answered = std::make_shared<bool>(false);
    const auto useRemembered = [this, answered](const QString& remembered) {
        *answered = true;
        if (m_cancelled)
            return;
        if (!remembered.isEmpty())
            tryPassword(remembered);  // silent: a failure shows no error
        else
            showPage(PagePassword, kNoError);
    };
    if (m_backup)
        prefs->iTunesPasswordWhenReady(m_backup->udid(), this, useRemembered);
    else
        useRemembered(QString());
    if (!*answered)
        showPage(PageWaiting);
}

void DlgiTunesBacupPassword::tryPassword(const QString& password)
{
    showPage(PageWaiting);
    m_password = password;
    if (!m_check) {
        takeResult(false);
        return;
    }
    // A check still running answers first; its answer is the one acted on.
    if (m_check->isRunning())
        return;
    m_awaiting = true;
    m_answerHold->stop();
    m_tryClock.start();
    m_check->setPassword(password);
    m_check->start();
}

void DlgiTunesBacupPassword::onCheckFinished()
{
    if (m_startPending) {
        // The earlier run's check has answered (to nobody): this run's first
        // check may start now, from the event loop.
        m_firstCheck->start();
        return;
    }
    if (!m_awaiting || m_cancelled)
        return;
    const qint64 shown = m_tryClock.isValid() ? m_tryClock.elapsed() : kMinWaitingMs;
    if (shown < kMinWaitingMs) {
        m_answerHold->start(int(kMinWaitingMs - shown));
        return;
    }
    onAnswerDue();
}

void DlgiTunesBacupPassword::onAnswerDue()
{
    if (!m_awaiting || m_cancelled)
        return;
    m_awaiting = false;
    takeResult(ui->stackedWidget->currentWidget() == ui->pgCancel);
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
    m_awaiting = false;
    m_startPending = false;
    m_firstCheck->stop();
    m_answerHold->stop();
    // The caller may delete the backup as soon as the dialog has ended; a
    // check still running works on its own copy and is heard of no more.
    m_backup = nullptr;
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
    // Back to waiting while a check runs or this run's first one is still
    // to start; the answer is acted on when it arrives.
    if (!m_check || m_check->isRunning() || m_startPending || m_firstCheck->isActive()) {
        showPage(PageWaiting);
        return;
    }
    // The answer has arrived (perhaps still held back): it is taken here.
    m_awaiting = false;
    m_answerHold->stop();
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
