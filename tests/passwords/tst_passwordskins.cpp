#include "DlgiTunesBacupPassword.h"
#include "JxResourceMgr.h"
#include "PasswordHelpPopup.h"
#include "dlgPassword.h"

#include <QLabel>
#include <QMovie>
#include <QtTest>

// Both skins give the password dialogs and pop-ups working pictures: the
// animation plays, the help picture exists for "en" and "de", and the
// pictures the style sheet puts on labels load.
class TstPasswordSkins : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES); }
    void skinValues_data();
    void skinValues();
};

void TstPasswordSkins::skinValues_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

void TstPasswordSkins::skinValues()
{
    QFETCH(QString, skin);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));

    dlgPassword prompt;
    prompt.ensurePolished();
    QMovie movie(prompt.gifBackupTest());
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() > 1);
    QVERIFY(prompt.iTunesPasswordPix().contains("%1"));
    for (const QString lang : {"en", "de"})
        QVERIFY2(!QPixmap(prompt.iTunesPasswordPix().arg(lang)).isNull(), qPrintable(lang));

    DlgiTunesBacupPassword dlg;
    dlg.ensurePolished();
    for (const char* name : {"lblItunesPasswordPix", "lblInformation"}) {
        QLabel* l = dlg.findChild<QLabel*>(name);
        l->ensurePolished();
        QVERIFY2(!l->pixmap(Qt::ReturnByValue).isNull(), name);
    }

    frmNotePassword note;
    note.ensurePolished();
    QLabel* icon = note.findChild<QLabel*>("lblIcon");
    icon->ensurePolished();
    QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
    const QString notePicture = JxResourceMgr::instance()->skinImagePath("images/passwords/note_password_%1.png");
    for (const QString lang : {"en", "de"})
        QVERIFY(!QPixmap(notePicture.arg(lang)).isNull());
}

QTEST_MAIN(TstPasswordSkins)
#include "tst_passwordskins.moc"
