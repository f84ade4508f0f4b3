/*
 * Sets the start screen's style properties, by style sheet or by setProperty(), and checks what
 * follows from them: pictures loaded, colours written into label texts, movies replaced, icons
 * chosen and texts rebuilt on a language change. The later tests load the real skins and look at
 * grabbed pixels. Each test first calls makePagesMadeOnDemand(), because findChild() finds nothing
 * on a page that has not been made yet. The tests share a picture and a GIF that initTestCase()
 * puts into a temporary directory. Product parameters and the application's style sheet outlive a
 * screen, so the tests that set them also clear them.
 */
#include "CustomLineEdit.h"
#include "JxProductInfo.h"
#include "UICommonUtils.h"
#include "PreferenceData.h"
#include "frmRecoverStartup.h"
#include "../support/SkinSheet.h"

#include "../support/StartScreenPages.h"

#include <QtTest>
#include <QtWidgets>

// The start screen's style properties as a skin's style sheet sets them.
class TstStartScreenProps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pictureParts_data();
    void pictureParts();
    void wrongPartCountKeepsPictures();
    void linkColours();
    void linkAddressesAreFilledInOnePass();
    void scanPromptFollowsLabelFontAndLinkColour();
    void languageChangeRebuildsWrittenTexts_data();
    void languageChangeRebuildsWrittenTexts();
    void animationsAtRatioOne();
    void newMovieReplacesOld();
    void backupIcons();
    void skinSetsEveryProperty_data();
    void skinSetsEveryProperty();
    void skinDrawsDevicePicturesAndChooserButtons_data();
    void skinDrawsDevicePicturesAndChooserButtons();
    void modeChoiceCirclesVisible_data();
    void modeChoiceCirclesVisible();

private:
    // Deletes its contents when the test object goes, so the two files named below last for the
    // whole run.
    QTemporaryDir m_dir;
    QString m_png;
    QString m_gif;
};

namespace {
// Qt writes qproperty values when a widget is polished. The screens passed in here are never
// shown, so without ensurePolished() the properties would still hold their old values when the
// test reads them.
void applyStyle(frmRecoverStartup& screen, const QString& declarations)
{
    screen.setStyleSheet(QStringLiteral("frmRecoverStartup { %1 }").arg(declarations));
    screen.ensurePolished();
}

// The quotes keep a path, or several paths joined by stars, together as one string: stateDingGif
// with /t/a.gif gives qproperty-stateDingGif: "/t/a.gif"; and several results can simply be added
// together.
QString prop(const QString& name, const QString& value)
{
    return QStringLiteral("qproperty-%1: \"%2\";").arg(name, value);
}

// Asks for indexes 0 to 3 whatever the property is, and counts the pixmaps that are not null. The
// properties with two pictures are asked for indexes 2 and 3 as well and have to answer with null
// pixmaps there, so a full load counts 2 for them and 4 for the others. A name that matches none
// of the first three is counted as the small state pictures.
int loadedCount(const frmRecoverStartup& s, const QString& property)
{
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        QPixmap p;
        if (property == "deviceStatePicture")
            p = s.deviceStatePixmap(i);
        else if (property == "deviceIcons")
            p = s.deviceIconPixmap(i);
        else if (property == "icloudRemoveImg")
            p = s.icloudRemovePixmap(i);
        else
            p = s.stateSmallPixmap(i);
        n += p.isNull() ? 0 : 1;
    }
    return n;
}
} // namespace

void TstStartScreenProps::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_png = m_dir.filePath("pic.png");
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(m_png));
    m_gif = m_dir.filePath("busy.gif");
    QFile::copy(QString(KAL_SOURCE_RESOURCES) + "/skins/default/images/startscreen/busy.gif", m_gif);
    QVERIFY(QFile::exists(m_gif));
}

// PNG in a value is a placeholder that pictureParts() replaces with the real path. Loading is all
// or nothing: the device pictures and icons need exactly four parts, the other two properties
// exactly two, and a count beside that loads none.
void TstStartScreenProps::pictureParts_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("loaded");
    const QString p = "PNG";
    QTest::newRow("state 3 parts") << "deviceStatePicture" << "PNG*PNG*PNG" << 0;
    QTest::newRow("state 4 parts") << "deviceStatePicture" << "PNG*PNG*PNG*PNG" << 4;
    // A part wrapped in url() has to load just like a bare path.
    QTest::newRow("icons 4 url parts") << "deviceIcons" << "url(PNG)*url(PNG)*url(PNG)*url(PNG)" << 4;
    QTest::newRow("icons 5 parts") << "deviceIcons" << "PNG*PNG*PNG*PNG*PNG" << 0;
    QTest::newRow("remove 2 parts") << "icloudRemoveImg" << "PNG*PNG" << 2;
    // The last star leaves an empty third part, which counts as a part, so neither of the two good
    // ones is loaded.
    QTest::newRow("remove trailing star") << "icloudRemoveImg" << "PNG*PNG*" << 0;
    QTest::newRow("small 1 part") << "stateSmallPicture" << "PNG" << 0;
    QTest::newRow("small 2 parts") << "stateSmallPicture" << "PNG*PNG" << 2;
}

void TstStartScreenProps::pictureParts()
{
    QFETCH(QString, property);
    QFETCH(QString, value);
    QFETCH(int, loaded);
    value.replace("PNG", m_png);
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    applyStyle(screen, prop(property, value));
    // The property reads back the text it was given even in the rows where no picture is loaded
    // from it.
    QCOMPARE(screen.property(property.toLatin1()).toString(), value);
    QCOMPARE(loadedCount(screen, property), loaded);
}

void TstStartScreenProps::wrongPartCountKeepsPictures()
{
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.setProperty("deviceStatePicture", QStringList({m_png, m_png, m_png, m_png}).join('*'));
    QCOMPARE(loadedCount(screen, "deviceStatePicture"), 4);
    // Three parts are one too few, so the four pictures loaded before stay while the property's
    // text changes. The paths lead to no file, so a setter that did load them would leave null
    // pixmaps and bring the count below 4.
    screen.setProperty("deviceStatePicture", QStringList({m_dir.filePath("missing.png"), m_dir.filePath("missing.png"), m_dir.filePath("missing.png")}).join('*'));
    QCOMPARE(loadedCount(screen, "deviceStatePicture"), 4);
    QVERIFY(screen.property("deviceStatePicture").toString().contains("missing.png"));
}

void TstStartScreenProps::linkColours()
{
    // The privacy link is there only where the edition names the page.
    JxProductInfo::instance()->setExtendParam("privacyPolicyUrl", "", "https://example.com/privacy");
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    auto* tip1 = screen.findChild<QLabel*>("lbliCloudTip1");
    auto* tip2 = screen.findChild<QLabel*>("lbliCloudTip2");
    auto* logout = screen.findChild<QLabel*>("lblLogout");

    // One sheet sets both colours. The link colour must reach the shared PreferenceData as well as
    // the two link labels, the warning colour only the first tip.
    applyStyle(screen, "qproperty-colorLink: #123456; qproperty-warnTipColor: #ab0000;");
    QCOMPARE(screen.property("colorLink").value<QColor>(), QColor("#123456"));
    QCOMPARE(PreferenceData::instance()->linkColor(), QColor("#123456"));
    QVERIFY(tip2->text().contains("color:#123456"));
    QVERIFY(logout->text().contains("color:#123456"));
    QVERIFY(tip1->text().contains("<font color ='#ab0000'>"));

    // Changing the warning colour alone must rewrite the first tip and leave the link text exactly
    // as it was.
    const QString tip2Before = tip2->text();
    screen.setProperty("warnTipColor", QColor("#00ff00"));
    QVERIFY(tip1->text().contains("<font color ='#00ff00'>"));
    QCOMPARE(tip2->text(), tip2Before);
    // The product information is one shared instance, so the address is emptied again for the
    // tests that run after this one.
    JxProductInfo::instance()->setExtendParam("privacyPolicyUrl", "", QString());
}

// The prompt's HTML carries the label's font and the link colour inside it, so it goes out of date
// when either changes. The font is set after the style here, and setParentWindow() is the call
// after which the text must hold both.
void TstStartScreenProps::scanPromptFollowsLabelFontAndLinkColour()
{
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    auto* prompt = screen.findChild<QLabel*>("lblScaniPhone");
    QVERIFY(prompt);
    applyStyle(screen, "qproperty-colorLink: #123456;");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(13);
    prompt->setFont(font);

    QWidget window;
    screen.setParentWindow(&window);
    const QString html = prompt->text();
    QVERIFY(Qt::mightBeRichText(html));
    QVERIFY2(html.contains(".txtcolor {color: #123456}"), qPrintable(html));
    QVERIFY2(html.contains("font-family:'DejaVu Sans'; font-size:13pt;"), qPrintable(html));
    // Parsing the HTML checks what a reader sees, whatever tags produce it. The two lines must be
    // separate paragraphs, since next() below steps from block to block and would not stop at a
    // mere line break.
    QTextDocument doc;
    doc.setHtml(html);
    QCOMPARE(doc.toPlainText(), QStringLiteral("Device connected, please click the Start Scan\nbutton to scan and "
                                               "recover deleted text messages, contacts, etc."));
    // The named kinds of data are the only link-coloured words.
    const QTextBlock second = doc.begin().next();
    // Stays false when no fragment has the link colour, so a prompt without coloured words fails
    // as well as one that colours the wrong words.
    bool coloured = false;
    for (auto it = second.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.charFormat().foreground().color() == QColor("#123456")) {
            QCOMPARE(f.text(), QStringLiteral("text messages, contacts"));
            coloured = true;
        }
    }
    QVERIFY(coloured);
}

// The two flags become the enabled state of the stop buttons. The rebuilt text is chosen from that
// state: an enabled button means the work is running, a disabled one that it is already stopping.
void TstStartScreenProps::languageChangeRebuildsWrittenTexts_data()
{
    QTest::addColumn<bool>("downloadRuns");
    QTest::addColumn<bool>("extractRuns");
    QTest::addColumn<QString>("downloadText");
    QTest::addColumn<QString>("extractText");
    QTest::newRow("both running") << true << true << "Getting iCloud backup files, please wait..."
                                  << "Download completed. Analyzing iCloud Backup file, please wait...";
    QTest::newRow("both stopping") << false << false << "Stopping, please wait..." << "Stopping, please wait...";
}

void TstStartScreenProps::languageChangeRebuildsWrittenTexts()
{
    QFETCH(bool, downloadRuns);
    QFETCH(bool, extractRuns);
    QFETCH(QString, downloadText);
    QFETCH(QString, extractText);
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    auto label = [&screen](const char* name) { return screen.findChild<QLabel*>(name); };
    screen.findChild<QToolButton*>("btnDownloadiCloudStop")->setEnabled(downloadRuns);
    screen.findChild<QToolButton*>("btniCloudExtractStop")->setEnabled(extractRuns);
    // Planted texts show that the event really rewrites these widgets; without them a text left
    // over from construction could pass.
    for (const char* name : {"lblScaniPhone", "lblScaniPhoneUseBackup", "lblVerify", "label_14"})
        label(name)->setText("stale");
    screen.findChild<QPushButton*>("btnFixiOS_2")->setText("stale");
    // At index 0 the label carries the scan prompt and is rewritten with it; the end of the test
    // moves to index 2, where its text must be left alone.
    screen.findChild<QStackedWidget*>("stackedScaniPhoneUseBackup")->setCurrentIndex(0);
    auto* cloud = screen.findChild<QTableWidget*>("tableiCloudInfo");
    cloud->setColumnCount(4);
    cloud->setHorizontalHeaderLabels({"a", "b", "c", "d"});

    // No translator is installed, so the texts are rebuilt in the source language and can be
    // compared with English literals. sendEvent() delivers before it returns and does not take
    // ownership, so the event can live on the stack and be sent twice.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&screen, &change);

    QCOMPARE(label("lblScaniPhone")->text(), screen.scanPromptRichText());
    QCOMPARE(label("lblScaniPhoneUseBackup")->text(), screen.scanPromptRichText());
    QCOMPARE(label("lblDownloadiCloudStateInfo")->text(), downloadText);
    QCOMPARE(label("lbliCloudExtractStateInfo")->text(), extractText);
    // This label is emptied by the change, not given a new text.
    QCOMPARE(label("lblVerify")->text(), QString());
    const QString module = UICommonUtils::moduleName(1);
    // An empty module name would let a button that was merely cleared pass the next comparison.
    QVERIFY(!module.isEmpty());
    QCOMPARE(screen.findChild<QPushButton*>("btnFixiOS_2")->text(), module);
    QCOMPARE(label("label_14")->text(), module + " can safely fix the following issues without any data loss.");
    QCOMPARE(screen.findChild<CustomLineEdit*>("leApplePassword")->placeholder(), QStringLiteral("Required"));
    QCOMPARE(cloud->horizontalHeaderItem(2)->text(), QStringLiteral("iCloud Account"));
    QCOMPARE(label("lbliCloudGetInfoTip")->text(), QStringLiteral("Select an iCloud backup file from list below to scan."));

    // Another scan state keeps its own text.
    screen.findChild<QStackedWidget*>("stackedScaniPhoneUseBackup")->setCurrentIndex(2);
    label("lblScaniPhoneUseBackup")->setText("finished");
    QApplication::sendEvent(&screen, &change);
    QCOMPARE(label("lblScaniPhoneUseBackup")->text(), QStringLiteral("finished"));
}

// With chained arg() calls, a later call would find the %1 or %3 inside an address already filled
// in and overwrite it. The address here holds such sequences and must come out unchanged in both
// links, next to a colour that is filled into the same text.
void TstStartScreenProps::linkAddressesAreFilledInOnePass()
{
    // Escapes in an address must not be taken for placeholders.
    const QString url = "https://example.com/get%2xfile%1?a=%3";
    JxProductInfo::instance()->setExtendParam("itunesDownloadUrl", "", url);
    JxProductInfo::instance()->setExtendParam("privacyPolicyUrl", "", url);
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.setProperty("colorLink", QColor("#102030"));
    const QString download = screen.findChild<QLabel*>("lblFromiPhoneiTunesLowDownload")->text();
    QVERIFY2(download.contains("href=\"" + url + "\""), qPrintable(download));
    QVERIFY(download.contains("color: #102030;"));
    const QString privacy = screen.findChild<QLabel*>("lbliCloudTip2")->text();
    QVERIFY2(privacy.contains("href=\"" + url + "\" style=\"color:#102030\""), qPrintable(privacy));
    JxProductInfo::instance()->setExtendParam("itunesDownloadUrl", "", QString());
    JxProductInfo::instance()->setExtendParam("privacyPolicyUrl", "", QString());
}

// Relies on the application running at ratio 1. The doubled case has a program of its own,
// tst_startscreenhidpi.cpp, because the scale must be set before the application object exists.
void TstStartScreenProps::animationsAtRatioOne()
{
    // A "@2x" twin exists but the screen is not high-resolution.
    QFile::copy(m_gif, m_dir.filePath("busy@2x.gif"));
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    QCOMPARE(screen.gifIndeterminateRatio(), 1.0f);
    applyStyle(screen, prop("gifIndeterminate", m_gif) + prop("analyzingDeviceGif", m_gif)
                           + prop("icloudVerifyMovie", m_gif) + prop("stateDingGif", m_gif));
    QCOMPARE(screen.property("gifIndeterminate").toString(), m_gif);
    QCOMPARE(screen.gifIndeterminateRatio(), 1.0f);
    QCOMPARE(screen.property("analyzingDeviceGif").toString(), m_gif);
    QVERIFY(screen.icloudVerifyMovie());
    QCOMPARE(screen.icloudVerifyMovie()->fileName(), m_gif);
    QVERIFY(screen.icloudVerifyMovie()->isValid());
    QCOMPARE(screen.stateDingMovie()->fileName(), m_gif);
    // The sheet above leaves this property out, and its getter answers null, so callers have to
    // check before using the movie.
    QVERIFY(!screen.icloudDownloadMovie());
}

// Setting the same path again still makes a new movie. The label showing the old one is left
// without a movie, not handed the new one, so whoever shows it must set it again.
void TstStartScreenProps::newMovieReplacesOld()
{
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.setProperty("stateDingGif", m_gif);
    // The QPointer turns null once the movie is deleted. That may happen only when the event loop
    // runs, which is why the last check waits for it.
    QPointer<QMovie> first = screen.stateDingMovie();
    auto* tip = screen.findChild<QLabel*>("lblDingTip");
    tip->setMovie(first);
    screen.setProperty("stateDingGif", m_gif);
    QVERIFY(screen.stateDingMovie() != first.data());
    QVERIFY(!tip->movie());
    QTRY_VERIFY(first.isNull());
}

// Plain colours tell the icons apart: red for an unlocked backup, green for a locked one, blue for
// one from iCloud.
void TstStartScreenProps::backupIcons()
{
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    QPixmap a(4, 4), b(4, 4), c(4, 4);
    a.fill(Qt::red);
    b.fill(Qt::green);
    c.fill(Qt::blue);
    screen.setProperty("iconBackupiPad", QIcon(a));
    screen.setProperty("iconBackupiPadLock", QIcon(b));
    screen.setProperty("iconiCloudBackupiPad", QIcon(c));
    auto colour = [](const QIcon& icon) { return icon.pixmap(4, 4).toImage().pixelColor(1, 1); };
    QCOMPARE(colour(screen.backupIcon(false, "iPad4,1", false)), QColor(Qt::red));
    // The device type is matched without regard to case.
    QCOMPARE(colour(screen.backupIcon(false, "IPAD4,1", true)), QColor(Qt::green));
    // The lock flag is set here too, yet the iCloud icon wins: there is no separate locked icon
    // for those backups.
    QCOMPARE(colour(screen.backupIcon(true, "iPad4,1", true)), QColor(Qt::blue));
    // No iPhone icon was set on this screen, so the answer is a null icon and not one borrowed
    // from another device.
    QVERIFY(screen.backupIcon(false, "iPhone9,1", false).isNull());
}

// Two later tests call this function for their own rows, so a skin added here is run through all
// three.
void TstStartScreenProps::skinSetsEveryProperty_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

void TstStartScreenProps::skinSetsEveryProperty()
{
    QFETCH(QString, skin);
    QString qss;
    for (const QString& file : {QString("style.qss"), QString("parts/startscreen.qss")}) {
        QFile f(QString(KAL_SOURCE_RESOURCES) + "/skins/" + skin + "/" + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        qss += QString::fromUtf8(f.readAll());
    }
    // The sheets write their paths relative to %SKIN%. It has to become the skin's directory
    // before Qt parses the text, or the pictures and movies checked below would not be found.
    qss.replace("%SKIN%", QString(KAL_SOURCE_RESOURCES) + "/skins/" + skin);
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.setStyleSheet(qss);
    screen.ensurePolished();

    QVERIFY(screen.property("colorLink").value<QColor>().isValid());
    QVERIFY(screen.property("warnTipColor").value<QColor>().isValid());
    for (const char* icon : {"iconBackupiPhone", "iconBackupiPhoneLock", "iconBackupiPad", "iconBackupiPadLock",
                             "iconBackupiPod", "iconBackupiPodLock", "iconiCloudBackupiPhone", "iconiCloudBackupiPad",
                             "iconiCloudBackupiPod"})
        QVERIFY2(!screen.property(icon).value<QIcon>().isNull(), icon);
    // The pointer is tested first because a movie property that was never set gives null.
    for (QMovie* movie : {screen.icloudVerifyMovie(), screen.icloudDownloadMovie(), screen.stateDingMovie()})
        QVERIFY(movie && movie->isValid());
    QVERIFY(QFile::exists(screen.property("gifIndeterminate").toString()));
    QVERIFY(QFile::exists(screen.property("analyzingDeviceGif").toString()));
    // These are the full part counts from pictureParts_data(), so one missing picture or one part
    // too many in a skin fails here.
    QCOMPARE(loadedCount(screen, "icloudRemoveImg"), 2);
    QCOMPARE(loadedCount(screen, "stateSmallPicture"), 2);
    QCOMPARE(loadedCount(screen, "deviceStatePicture"), 4);
    QCOMPARE(loadedCount(screen, "deviceIcons"), 4);
}

void TstStartScreenProps::skinDrawsDevicePicturesAndChooserButtons_data()
{
    skinSetsEveryProperty_data();
}

void TstStartScreenProps::skinDrawsDevicePicturesAndChooserButtons()
{
    QFETCH(QString, skin);
    // The whole skin, put together as the program does: the main sheet and
    // every part, applied to the application.
    const QString root = QString(KAL_SOURCE_RESOURCES) + "/skins/" + skin;
    const QString qss = wholeSkinSheet(root);
    QVERIFY(!qss.isEmpty());
    qApp->setStyleSheet(qss);
    // Runs on an early return from a failed check too, so the skin does not stay on for later
    // tests. Being declared before the screen, it runs after the screen is destroyed.
    auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.resize(1000, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    for (const char* name : {"lblDFUOtherDeviceImage", "lblDFUiPhone7Image", "lblRecDeviceImage"}) {
        auto* label = screen.findChild<QLabel*>(name);
        QVERIFY2(label, name);
        // Showing the screen does not polish a label on a hidden page, so each is polished by hand
        // to get the picture its style rule gives it.
        label->ensurePolished();
        QVERIFY2(label->pixmap() && !label->pixmap()->isNull(), name);
    }
    // One picture used for both devices would pass the loop above, so the two are also compared
    // with each other.
    QVERIFY(screen.findChild<QLabel*>("lblDFUiPhone7Image")->pixmap()->toImage()
            != screen.findChild<QLabel*>("lblDFUOtherDeviceImage")->pixmap()->toImage());

    // The folder chooser opened from the screen: each toolbar button must
    // show its icon, not just the screen's filled button face.
    QFileDialog chooser(&screen, "Choose", QDir::tempPath());
    // The system's own dialog has no Qt child widgets, and the buttons looked up below would not
    // be found.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    for (const char* name : {"toParentButton", "newFolderButton", "listModeButton", "detailModeButton"}) {
        auto* button = chooser.findChild<QToolButton*>(name);
        QVERIFY2(button, name);
        QVERIFY2(!button->icon().isNull(), name);
        // Each button is drawn with its icon and again without it. Equal images mean the icon
        // leaves no mark on the button, even though icon() is not null.
        const QImage withIcon = button->grab().toImage();
        const QIcon icon = button->icon();
        button->setIcon(QIcon());
        const QImage without = button->grab().toImage();
        button->setIcon(icon);
        QVERIFY2(withIcon != without, name);
    }
}

void TstStartScreenProps::modeChoiceCirclesVisible_data()
{
    skinSetsEveryProperty_data();
}

namespace {
// Adds up the differences of the three channels, from 0 for equal colours to 765 for black against
// white; alpha is ignored. The tests below call 120 or more clear: white against #d0d0d0 gives 3 *
// 47 = 141 and counts, white against #e0e0e0 gives 3 * 31 = 93 and does not.
int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}
} // namespace

// The Standard/Advanced choice of the device page: both circles stand out
// from the frame they sit on, and the chosen one clearly differs from the
// other, in every skin.
void TstStartScreenProps::modeChoiceCirclesVisible()
{
    QFETCH(QString, skin);
    const QString root = QString(KAL_SOURCE_RESOURCES) + "/skins/" + skin;
    const QString qss = wholeSkinSheet(root);
    QVERIFY(!qss.isEmpty());
    qApp->setStyleSheet(qss);
    auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.resize(1042, 660);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto* frame = screen.findChild<QFrame*>("frmAdvancedModeBg");
    auto* standard = screen.findChild<QRadioButton*>("radioStandardMod");
    auto* advanced = screen.findChild<QRadioButton*>("radioAdvanceMod");
    QVERIFY(frame && standard && advanced);
    // Shown the way the page shows it, the user's choice being Standard.
    QWidget* home = frame->parentWidget();
    // While the frame is a window of its own it has no parent to delete it. Declared after the
    // screen, this guard runs before the screen is destroyed and gives the frame back to its old
    // parent, also when a check fails.
    auto restoreFrame = qScopeGuard([frame, home] {
        frame->hide();
        frame->setParent(home);
    });
    frame->setParent(nullptr);
    frame->resize(700, frame->sizeHint().height());
    // setParent() hides a widget, so the frame has to be shown again.
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    standard->setChecked(true);
    QVERIFY(!advanced->isChecked());

    const QImage picture = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = picture.devicePixelRatio();
    // Asks the style where it draws the circle, then moves that rectangle into the frame and
    // scales it to the pixels of the grabbed image. At ratio 2, a circle at (10, 6) of size 16 by
    // 16 becomes (20, 12) and 32 by 32.
    auto indicator = [&](QRadioButton* radio) {
        QStyleOptionButton option;
        option.initFrom(radio);
        const QRect inRadio = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
        const QRect r(radio->mapTo(frame, inRadio.topLeft()), inRadio.size());
        return QRect(int(r.x() * ratio), int(r.y() * ratio), int(r.width() * ratio), int(r.height() * ratio));
    };
    const QRect on = indicator(standard);
    const QRect off = indicator(advanced);
    // The limits below grow with the width, so a tiny circle would need very few clear pixels;
    // this sets a floor.
    QVERIFY(on.width() >= 12 && off.width() >= 12);
    // The frame's own colour, just left of each circle.
    auto ground = [&](const QRect& r) { return picture.pixel(qMax(0, r.left() - int(4 * ratio)), r.center().y()); };
    // Counts the pixels in the rectangle that are clearly unlike the ground beside it. QRect's
    // right() and bottom() are the last pixels inside, hence the <= in both loops.
    auto standingOut = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += distance(picture.pixel(x, y), ground(r)) >= 120 ? 1 : 0;
        return n;
    };
    // A ring of a visible colour: at least as many clear pixels as a thin circle has.
    const int ring = int(2.5 * on.width());
    QVERIFY2(standingOut(on) >= ring, qPrintable(QString::number(standingOut(on))));
    QVERIFY2(standingOut(off) >= ring, qPrintable(QString::number(standingOut(off))));
    // The chosen one differs from the other over a whole dot, not a pixel or two.
    int differing = 0;
    // Compares the circles pixel by pixel from their own top left corners, over the size both
    // have, so neither rectangle is overrun.
    for (int y = 0; y < qMin(on.height(), off.height()); ++y)
        for (int x = 0; x < qMin(on.width(), off.width()); ++x)
            differing += distance(picture.pixel(on.left() + x, on.top() + y), picture.pixel(off.left() + x, off.top() + y))
                    >= 120 ? 1 : 0;
    // For a circle 16 pixels wide, at least 16 pixels have to differ clearly.
    QVERIFY2(differing >= on.width(), qPrintable(QString::number(differing)));
}

QTEST_MAIN(TstStartScreenProps)
#include "tst_startscreenprops.moc"
