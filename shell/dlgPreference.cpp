/*
 * Fills a settings dialog from two stores, PreferenceData and JxSettings, and writes the widgets
 * back only when accept() runs to its end. Until then the widgets hold the pending values:
 * browsing and restoring defaults change widgets only, and hasChanges() finds edits by comparing
 * them with the stores. Closing through reject() with edits pending asks first, and a Yes leads
 * into accept(). The folder chooser and that question deliver their answers to callbacks, so what
 * depends on an answer has to stay inside the callback.
 */
#include "dlgPreference.h"

#include "ui_dlgPreference.h"

#include "JxFileDialog.h"
#include "JxFileUtils.h"
#include "JxFolderOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "PreferenceData.h"
#include "ServiceAddress.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>

dlgPreference::dlgPreference(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::dlgPreference)
{
    // Creates the widgets; everything below reaches into ui and needs this first.
    ui->setupUi(this);
    setButtonTexts();

    PreferenceData* pref = PreferenceData::instance();
    ui->editOutput->setText(pref->outputFolder());
    // Moves the view to the start of the text, so a path longer than the field shows its beginning
    // and not its end.
    ui->editOutput->setCursorPosition(0);
    ui->editBackup->setText(pref->backupFolder());
    ui->editBackup->setCursorPosition(0);
    ui->chkOutput->setChecked(pref->autoOpenOutputFolder());
    ui->editICloudServer->setText(pref->iCloudServer());
    ui->chkAutoUpdate->setChecked(JxSettings::instance()->appAutoUpdateEnabled());

    // A hidden box keeps the stored value it was just given, so hasChanges() sees no difference
    // and accept() writes the same value back.
    if (!updateGroupShown()) {
        ui->chkAutoUpdate->hide();
        ui->groupUpdateSetting->hide();
    }

    connect(ui->btnOutputBrowse, &QToolButton::clicked, this, &dlgPreference::onOutputBrowse);
    connect(ui->btnOutputOpen, &QToolButton::clicked, this, &dlgPreference::onOutputOpen);
    connect(ui->btnBackupBrowse, &QToolButton::clicked, this, &dlgPreference::onBackupBrowse);
    connect(ui->btnBackupOpen, &QToolButton::clicked, this, &dlgPreference::onBackupOpen);
    // Restore Defaults has the reset role and emits neither accepted nor rejected, so only clicked
    // reports it.
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &dlgPreference::onButtonClicked);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &dlgPreference::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &dlgPreference::reject);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgPreference::~dlgPreference()
{
    delete ui;
}

// Both conditions must hold. The constructor and Restore Defaults share this test, so a box that
// is hidden is also never reset.
bool dlgPreference::updateGroupShown() const
{
    JxProductInfo* info = JxProductInfo::instance();
    return info->isUpdateEnabled() && info->isSupportAutoUpdate();
}

// Runs at construction and again after each language change. button() returns null for a button
// the box does not have, hence the checks.
void dlgPreference::setButtonTexts()
{
    if (QPushButton* b = ui->buttonBox->button(QDialogButtonBox::Ok))
        b->setText(tr("OK"));
    if (QPushButton* b = ui->buttonBox->button(QDialogButtonBox::Cancel))
        b->setText(tr("Cancel"));
    if (QPushButton* b = ui->buttonBox->button(QDialogButtonBox::RestoreDefaults))
        b->setText(tr("Restore Defaults"));
}

void dlgPreference::browse(QLineEdit* edit, const QString& caption)
{
    // The choice may arrive after the field is gone; the guarded pointer turns null then, and the
    // callback gives up.
    QPointer<QLineEdit> target(edit);
    JxFileDialog::existingDirectory(
        this, caption, edit->text(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks, this,
        [this, target](const QString& chosen) {
            // An empty choice leaves the field as it was.
            if (chosen.isEmpty() || !target)
                return;
            const QString path = QDir::toNativeSeparators(chosen);
            // Only a writable folder reaches the field; otherwise the user is warned and the
            // earlier text stays.
            if (JxFileUtils::isFolderPathWritable(path)) {
                target->setText(path);
                target->setCursorPosition(0);
            } else {
                JxMessageBox::ask(this, JxMessageBox::iconWarning, windowTitle(),
                                  tr("\"%1\" is not writable. Please select another one.").arg(path),
                                  JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
            }
        });
}

void dlgPreference::onOutputBrowse()
{
    browse(ui->editOutput, tr("Select a path to save the recovered files."));
}

void dlgPreference::onBackupBrowse()
{
    browse(ui->editBackup, tr("Select a path to save the backup files."));
}

void dlgPreference::openFolder(const QString& path)
{
    // Creates the folder, missing parents included, so there is something to open. The path comes
    // from the field, so this can happen for a folder that is never confirmed.
    if (!QDir(path).exists())
        QDir().mkpath(path);
    JxFolderOpener::openWithoutWaiting(this, path);
}

void dlgPreference::onOutputOpen()
{
    openFolder(ui->editOutput->text());
}

void dlgPreference::onBackupOpen()
{
    openFolder(ui->editBackup->text());
}

void dlgPreference::onButtonClicked(QAbstractButton* pButton)
{
    // Every button of the box arrives here; OK and Cancel are handled through accepted and
    // rejected.
    if (ui->buttonBox->standardButton(pButton) != QDialogButtonBox::RestoreDefaults)
        return;
    // Output and backup share one default: a root of /home/u and a product name of Demo give
    // /home/u/Demo for both.
    const QString def = QDir::toNativeSeparators(JxSettings::instance()->defaultOutputRootDir() + QLatin1Char('/') +
                                                 JxProductInfo::instance()->productNativeName());
    ui->editOutput->setText(def);
    ui->editOutput->setCursorPosition(0);
    ui->editBackup->setText(def);
    ui->editBackup->setCursorPosition(0);
    ui->chkOutput->setChecked(true);
    // No address is a valid setting, see isUsableICloudServer().
    ui->editICloudServer->clear();
    // The update check is left alone while the edition hides it: the user can
    // neither see nor confirm a change there.
    if (updateGroupShown())
        ui->chkAutoUpdate->setChecked(true);
}

bool dlgPreference::hasChanges() const
{
    PreferenceData* pref = PreferenceData::instance();
    // The address is compared trimmed because accept() stores it trimmed; spaces around an
    // unchanged address do not count as an edit.
    return ui->editOutput->text() != pref->outputFolder() || ui->editBackup->text() != pref->backupFolder() ||
           ui->chkOutput->isChecked() != pref->autoOpenOutputFolder() ||
           ui->editICloudServer->text().trimmed() != pref->iCloudServer() ||
           ui->chkAutoUpdate->isChecked() != JxSettings::instance()->appAutoUpdateEnabled();
}

bool dlgPreference::isUsableICloudServer(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return true;
    // The same rule as every service the program talks to on its own: the
    // password goes only over HTTPS, or in plain HTTP to this computer. The
    // service lives at the root of its address.
    const QUrl url(text, QUrl::StrictMode);
    return serviceaddress::isAllowed(url) && (url.path().isEmpty() || url.path() == QLatin1String("/"))
        && !url.hasQuery() && !url.hasFragment();
}

void dlgPreference::accept()
{
    PreferenceData* pref = PreferenceData::instance();
    const QString server = ui->editICloudServer->text().trimmed();
    // Checked before the first write, so a refused address leaves every stored setting untouched
    // and the dialog open.
    if (!isUsableICloudServer(server)) {
        ui->editICloudServer->setFocus();
        JxMessageBox::ask(this, JxMessageBox::iconWarning, windowTitle(),
            tr("\"%1\" cannot be the iCloud server. Its address must start with https://, or with http:// for "
               "this computer (localhost or 127.0.0.1), and name no path.")
                .arg(server),
            JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, [](int) { });
        return;
    }
    pref->setICloudServer(server);
    const QString output = ui->editOutput->text();
    const QString backup = ui->editBackup->text();
    // Compared before the store is updated, as afterwards the two would always match. The signal
    // also goes out first: a directly connected slot that reads PreferenceData still gets the old
    // folder and must use the argument for the new one.
    if (output != pref->outputFolder())
        emit outputChange(output);
    pref->setOutputFolder(output);
    if (backup != pref->backupFolder()) {
        // Marks that the backup folder was changed here; saving an unchanged folder does not set
        // the mark.
        JxSettings::instance()->setValue(SettingKeys::BackupFolderChanged, 1);
        emit backupChange(backup);
    }
    pref->setBackupFolder(backup);
    pref->setAutoOpenOutputFolder(ui->chkOutput->isChecked());
    JxSettings::instance()->setAppAutoUpdateEnabled(ui->chkAutoUpdate->isChecked());
    JxDialogBase::accept();
}

// Without edits the dialog closes at once. With edits it stays open until the question is
// answered: Yes saves through accept(), No closes without saving, and Cancel returns to the
// dialog.
void dlgPreference::reject()
{
    if (!hasChanges()) {
        JxDialogBase::reject();
        return;
    }
    // One question at a time; Esc or Close again while it is open asks nothing.
    if (m_asking)
        return;
    m_asking = true;
    JxMessageBox::ask(this, JxMessageBox::iconQuestion, windowTitle(),
                      tr("You have changed some settings. Do you want to save the changes before exiting?"),
                      JxMessageBox::Yes | JxMessageBox::No | JxMessageBox::Cancel, JxMessageBox::Yes,
                      JxMessageBox::Cancel, this, [this](int r) {
                          // Cleared before acting on the answer: after Cancel, or when accept()
                          // refuses the address, the dialog stays open and the next attempt to
                          // close must be able to ask again.
                          m_asking = false;
                          if (r == JxMessageBox::Yes)
                              accept();
                          else if (r == JxMessageBox::No)
                              JxDialogBase::reject();
                      });
}

void dlgPreference::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The button texts are set in code, so they are translated again here, after
        // retranslateUi() has handled the form's own texts.
        setButtonTexts();
    }
    JxDialogBase::changeEvent(e);
}
