/*
 * Works the preferences dialog as a user would: finds its fields by object name, changes them,
 * leaves by a button or by accept and reject, and checks what reached PreferenceData and
 * JxSettings. Both stores outlive a dialog, so init puts known values into them before each test
 * and each data row. The dialog takes its state from them when it is built, so a test that needs
 * other values sets them first. Folder pickers and questions are answered from queues filled
 * beforehand, and the history of the boxes shows what was asked.
 */
#include "BoxAnswers.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "PreferenceData.h"
#include "dlgPreference.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

class TstPreferences : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void okWithoutChanges();
    void onlyBackupFolderChanged();
    void notWritableFolderIsRefused();
    void leaving_data();
    void leaving();
    void restoreDefaultsLeavesHiddenUpdateCheckAlone();
    void restoreDefaultsWithUpdateGroupShown();
    void iCloudServer_data();
    void iCloudServer();

private:
    QTemporaryDir m_dir;
    // Stored output folder, stored backup folder, and the one a test picks as the new choice.
    QString m_out, m_bak, m_other;
};

void TstPreferences::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    JxSettings::instance()->setFileName(m_dir.filePath("settings.ini"));
    // The tests compare paths as plain text with what the dialog shows and stores, so they need
    // the same native separators.
    m_out = QDir::toNativeSeparators(m_dir.filePath("out"));
    m_bak = QDir::toNativeSeparators(m_dir.filePath("bak"));
    m_other = QDir::toNativeSeparators(m_dir.filePath("other"));
    // The folders must exist: the dialog refuses one it cannot write to, as
    // notWritableFolderIsRefused shows.
    for (const QString& d : {m_out, m_bak, m_other})
        QDir().mkpath(d);
}

void TstPreferences::init()
{
    // The tests count the boxes exactly, so none may be left over from the test before.
    BoxAnswers::clearHistory();
    JxFileDialog::clear();
    JxSettings* s = JxSettings::instance();
    // onlyBackupFolderChanged leaves this mark set to "1"; okWithoutChanges would then fail, as it
    // expects no mark at all.
    s->removeApplicationParam("BackupFolderChanged");
    PreferenceData::instance()->setOutputFolder(m_out);
    PreferenceData::instance()->setBackupFolder(m_bak);
    PreferenceData::instance()->setAutoOpenOutputFolder(false);
    s->setAppAutoUpdateEnabled(false);
    PreferenceData::instance()->setICloudServer(QStringLiteral("https://old.example.org"));
    // With both values at "0" the dialog hides its update group;
    // restoreDefaultsWithUpdateGroupShown turns them to "1" before it builds its dialog.
    JxProductInfo::instance()->setValue("updateEnabled", "0");
    JxProductInfo::instance()->setValue("supportAutoUpdate", "0");
}

// OK on an untouched dialog closes it as accepted but sends neither signal and does not mark the
// backup folder as changed.
void TstPreferences::okWithoutChanges()
{
    dlgPreference dlg;
    QSignalSpy out(&dlg, &dlgPreference::outputChange);
    QSignalSpy bak(&dlg, &dlgPreference::backupChange);
    QCOMPARE(dlg.findChild<QLineEdit*>("editOutput")->text(), m_out);
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(out.count(), 0);
    QCOMPARE(bak.count(), 0);
    QVERIFY(!JxSettings::instance()->applicationParam("BackupFolderChanged").isValid());
    QCOMPARE(PreferenceData::instance()->outputFolder(), m_out);
    QCOMPARE(PreferenceData::instance()->backupFolder(), m_bak);
}

void TstPreferences::onlyBackupFolderChanged()
{
    dlgPreference dlg;
    QSignalSpy out(&dlg, &dlgPreference::outputChange);
    QString storedDuringSignal;
    // The slot runs inside the emit, so it catches the folder stored at that very moment; a look
    // after OK would only find the new one.
    connect(&dlg, &dlgPreference::backupChange, this,
            [&storedDuringSignal] { storedDuringSignal = PreferenceData::instance()->backupFolder(); });
    // Queued before the click, because the click opens the picker that takes it.
    JxFileDialog::pushChosenPath(m_other);
    QTest::mouseClick(dlg.findChild<QToolButton*>("btnBackupBrowse"), Qt::LeftButton);
    QCOMPARE(JxFileDialog::lastCaption(), QString("Select a path to save the backup files."));
    // The chosen path comes back after the click has returned, so the field is waited for.
    QTRY_COMPARE(dlg.findChild<QLineEdit*>("editBackup")->text(), m_other);
    dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(out.count(), 0);
    // The signal comes before the new folder is stored.
    QCOMPARE(storedDuringSignal, m_bak);
    QCOMPARE(PreferenceData::instance()->backupFolder(), m_other);
    QCOMPARE(JxSettings::instance()->applicationParam("BackupFolderChanged").toString(), QString("1"));
}

void TstPreferences::notWritableFolderIsRefused()
{
    dlgPreference dlg;
    // Neither "missing" nor the folder below it was ever created, so nothing can be written there.
    const QString missing = QDir::toNativeSeparators(m_dir.filePath("missing/deeper"));
    JxFileDialog::pushChosenPath(missing);
    QTest::mouseClick(dlg.findChild<QToolButton*>("btnOutputBrowse"), Qt::LeftButton);
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    // The refused path must not reach the field, not even for the user to correct.
    QCOMPARE(dlg.findChild<QLineEdit*>("editOutput")->text(), m_out);
    const auto h = BoxAnswers::history();
    QCOMPARE(h[0].text, QString("\"%1\" is not writable. Please select another one.").arg(missing));
    // A cancelled picker changes nothing and asks nothing; its (empty)
    // answer arrives as a posted call.
    QTest::mouseClick(dlg.findChild<QToolButton*>("btnOutputBrowse"), Qt::LeftButton);
    // Delivers the empty answer now. Without this the checks below would pass simply because
    // nothing had happened yet.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dlg.findChild<QLineEdit*>("editOutput")->text(), m_out);
    QCOMPARE(BoxAnswers::history().size(), 1);
}

// Leaving without changes asks nothing. After a change, Yes saves and closes, No closes without
// saving, and Cancel keeps the dialog open with nothing stored.
void TstPreferences::leaving_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("stillOpen");
    // An answer of 0 means none is queued, as no question is expected.
    QTest::newRow("unchanged") << false << 0 << false << false << false;
    QTest::newRow("changed, yes") << true << int(JxMessageBox::Yes) << true << true << false;
    QTest::newRow("changed, no") << true << int(JxMessageBox::No) << true << false << false;
    QTest::newRow("changed, cancel") << true << int(JxMessageBox::Cancel) << true << false << true;
}

void TstPreferences::leaving()
{
    QFETCH(bool, change);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    QFETCH(bool, stillOpen);
    dlgPreference dlg;
    // Shown for real, since the test later tells by its visibility whether the dialog has closed.
    dlg.show();
    if (change)
        dlg.findChild<QCheckBox*>("chkOutput")->setChecked(true);
    // Queued only when a question will come; an unused answer could be taken by a later one.
    if (answer)
        BoxAnswers::pushAnswer(answer);
    dlg.reject();
    // The question is put during reject() itself, so it can be counted at once; only its answer
    // comes later.
    QCOMPARE(BoxAnswers::history().size(), asked ? 1 : 0);
    // The answer arrives by signal.
    QTRY_COMPARE(PreferenceData::instance()->autoOpenOutputFolder(), saved);
    QTRY_COMPARE(dlg.isVisible(), stillOpen);
    // Checked for a closed dialog only: a new QDialog already has the result Rejected, so the
    // value says nothing while it is open.
    if (!stillOpen)
        QCOMPARE(dlg.result(), saved ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

void TstPreferences::restoreDefaultsLeavesHiddenUpdateCheckAlone()
{
    dlgPreference dlg;
    // isHidden() and not isVisible(): the dialog is never shown here, so isVisible() would be
    // false for every widget in it.
    QVERIFY(dlg.findChild<QGroupBox*>("groupUpdateSetting")->isHidden());
    dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::RestoreDefaults)->click();
    // Output and backup share one default: the default output root with the product's native name
    // as its last folder.
    const QString def = QDir::toNativeSeparators(JxSettings::instance()->defaultOutputRootDir() + "/" +
                                                 JxProductInfo::instance()->productNativeName());
    QCOMPARE(dlg.findChild<QLineEdit*>("editOutput")->text(), def);
    QCOMPARE(dlg.findChild<QLineEdit*>("editBackup")->text(), def);
    QVERIFY(dlg.findChild<QCheckBox*>("chkOutput")->isChecked());
    // Restoring defaults would tick this box if its group were shown. A user who cannot see the
    // box must not have the update check switched on, so it stays off here and after accept().
    QVERIFY(!dlg.findChild<QCheckBox*>("chkAutoUpdate")->isChecked());
    dlg.accept();
    QVERIFY(!JxSettings::instance()->appAutoUpdateEnabled());
}

void TstPreferences::restoreDefaultsWithUpdateGroupShown()
{
    // Set after init and before the dialog is built, which is when it decides whether to show the
    // group.
    JxProductInfo::instance()->setValue("updateEnabled", "1");
    JxProductInfo::instance()->setValue("supportAutoUpdate", "1");
    dlgPreference dlg;
    QVERIFY(!dlg.findChild<QGroupBox*>("groupUpdateSetting")->isHidden());
    dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::RestoreDefaults)->click();
    QVERIFY(dlg.findChild<QCheckBox*>("chkAutoUpdate")->isChecked());
    dlg.accept();
    QVERIFY(JxSettings::instance()->appAutoUpdateEnabled());
}


void TstPreferences::iCloudServer_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    // An address with a port of its own is fine.
    QTest::newRow("https") << "https://cloud.example.org:8443" << true;
    // Plain http is allowed for this machine, since nothing leaves it. The spaces are part of the
    // test: the address is stored without them.
    QTest::newRow("plain http to this computer") << " http://127.0.0.1:8766 " << true;
    QTest::newRow("localhost") << "http://localhost:8766" << true;
    // An empty field is a valid choice and clears the stored server.
    QTest::newRow("none") << "" << true;
    // The password would cross the network in the clear.
    QTest::newRow("plain http elsewhere") << "http://cloud.example.org" << false;
    // Only scheme, host and port are accepted, even over https.
    QTest::newRow("with a path") << "https://cloud.example.org/api" << false;
    // A bare word has no scheme and no host to connect to.
    QTest::newRow("not an address") << "cloud" << false;
    QTest::newRow("another scheme") << "ftp://cloud.example.org" << false;
}

void TstPreferences::iCloudServer()
{
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    dlgPreference dlg;
    auto* edit = dlg.findChild<QLineEdit*>("editICloudServer");
    QVERIFY(edit);
    // The address init stored, which also proves that the dialog loads the field from the
    // preferences.
    QCOMPARE(edit->text(), QStringLiteral("https://old.example.org"));
    edit->setText(typed);
    // Each row differs from the stored address, the empty one included, so OK has a change to deal
    // with.
    QVERIFY(dlg.hasChanges());
    dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    if (taken) {
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(PreferenceData::instance()->iCloudServer(), typed.trimmed());
        QVERIFY(BoxAnswers::history().isEmpty());
    } else {
        // Refused with the reason; the dialog stays for a correction.
        QVERIFY(dlg.result() != int(QDialog::Accepted));
        // A refused address must leave the old one in force.
        QCOMPARE(PreferenceData::instance()->iCloudServer(), QStringLiteral("https://old.example.org"));
        QCOMPARE(BoxAnswers::history().size(), 1);
        // Only the telling part of the message is compared, so the rest of its wording may change.
        QVERIFY(BoxAnswers::history().first().text.contains(QStringLiteral("cannot be the iCloud server")));
    }
}

QTEST_MAIN(TstPreferences)
#include "tst_preferences.moc"
