/*
 * Checks that the password dialogs and help pop-ups get pictures that load from the chosen skin.
 * The resource folder goes into the environment before the first test, and each test then selects
 * a skin on the shared JxResourceMgr before it builds a widget. Widgets are polished by hand
 * because none is shown here, and Qt otherwise waits until then to apply the style sheet and the
 * pictures it sets. The pop-up test also swaps the picture at run time and reads it back from the
 * label.
 */
#include "DlgiTunesBacupPassword.h"
#include "JxResourceMgr.h"
#include "PasswordHelpPopup.h"
#include "dlgPassword.h"

#include <QLabel>
#include <QMovie>
#include <QtTest>

#include <memory>

// Both skins give the password dialogs and pop-ups working pictures: the
// animation plays, the help picture exists for "en" and "de", and the
// pictures the style sheet puts on labels load.
class TstPasswordSkins : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES); }
    void skinValues_data();
    void skinValues();
    void helpPopupsNameAndTextThemselves_data();
    void helpPopupsNameAndTextThemselves();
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
    // A still picture would also pass isValid(), so more than one frame is what shows that it can
    // play.
    QVERIFY(movie.frameCount() > 1);
    // The path must carry a place for the language. Without it arg() would leave the path alone,
    // and "en" and "de" would load the same picture below.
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

void TstPasswordSkins::helpPopupsNameAndTextThemselves_data()
{
    QTest::addColumn<bool>("note");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tipStart");
    // The title is compared whole, so its trailing space counts; the tip has only to begin with
    // the text given here.
    QTest::newRow("iTunes") << false << "frmiTunesPassword" << "What is iTunes backup password? "
                            << "Still have more questions about the password for iTunes?";
    QTest::newRow("note") << true << "frmNotePassword" << "What is note password?"
                          << "Still have more questions about the password for encrypted notes?";
}

void TstPasswordSkins::helpPopupsNameAndTextThemselves()
{
    QFETCH(bool, note);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, tipStart);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin("default"));
    std::unique_ptr<PasswordHelpPopup> popup;
    if (note)
        popup.reset(new frmNotePassword);
    else
        popup.reset(new frmiTunesPassword);
    QCOMPARE(popup->objectName(), name);
    // The class name comes from the meta object, so a pop-up class without its own Q_OBJECT would
    // report its base class here. Style sheet type selectors match by that same name.
    QCOMPARE(popup->metaObject()->className(), qPrintable(name));
    QVERIFY(popup->windowFlags() & Qt::ToolTip);
    QCOMPARE(popup->findChild<QLabel*>("label")->text(), title);
    QVERIFY(popup->findChild<QLabel*>("lblTip")->text().startsWith(tipStart));
    QVERIFY(!popup->findChild<QLabel*>("lblInfo")->text().isEmpty());
    // The skin's rules for this pop-up reach it.
    popup->ensurePolished();
    QLabel* icon = popup->findChild<QLabel*>("lblIcon");
    icon->ensurePolished();
    QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());

    QTemporaryDir dir;
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(dir.filePath("help.png")));
    QLabel* pix = popup->findChild<QLabel*>("lblPix");
    popup->setPicture(dir.filePath("help.png"));
    // 30 by 20 is the size of the file just written, so finding it on the label shows that
    // setPicture() loaded it and did not scale it.
    QCOMPARE(pix->pixmap(Qt::ReturnByValue).size(), QSize(30, 20));
    popup->setPicture(dir.filePath("missing.png")); // keeps the picture shown
    QCOMPARE(pix->pixmap(Qt::ReturnByValue).size(), QSize(30, 20));
}

QTEST_MAIN(TstPasswordSkins)
#include "tst_passwordskins.moc"
