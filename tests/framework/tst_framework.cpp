#include "JxFileDialog.h"
#include "JxFileUtils.h"
#include "JxFolderOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "JxSingleInstance.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

class TstFramework : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsRoundTrip();
    void extendParam_data();
    void extendParam();
    void messageBoxAnswersFromQueue();
    void messageBoxNeverBlocksInTests();
    void fileDialogSeam();
    void folderWritable();
    void folderNotOpenedShowsItsPath_data();
    void folderNotOpenedShowsItsPath();
    void singleInstanceRefusesSecondProcess();
    void singleInstanceTakesOverLockOfKilledProcess();

private:
    QTemporaryDir m_dir;
};

void TstFramework::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    JxSettings::instance()->setFileName(m_dir.filePath("settings.ini"));
    QFile f(m_dir.filePath("product.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Product]\nname=Test Product\n"
            "[Extend]\nfontFamily=Arial\nsplashTime=1200\nunsurportFeedback=1\n"
            "[Extend.ja]\nfontFamily=Meiryo\n");
    f.close();
    QVERIFY(JxProductInfo::instance()->load(f.fileName()));
}

void TstFramework::settingsRoundTrip()
{
    JxSettings* s = JxSettings::instance();
    s->setApplicationParam("Recover/Folder", "/tmp/out");
    s->setCurrentLanguage("de");
    s->setAppAutoUpdateEnabled(true);
    // A fresh reader of the same file sees what was written.
    QSettings other(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    QCOMPARE(other.value("Recover/Folder").toString(), QString("/tmp/out"));
    QCOMPARE(s->applicationParam("Recover/Folder").toString(), QString("/tmp/out"));
    QCOMPARE(s->applicationParam("Recover/Missing", "dflt").toString(), QString("dflt"));
    QCOMPARE(s->currentLanguage("en"), QString("de"));
    QCOMPARE(s->currentSkin("default"), QString("default"));
    QVERIFY(s->appAutoUpdateEnabled());
}

void TstFramework::extendParam_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");
    QTest::newRow("general") << "fontFamily" << "" << "Arial";
    QTest::newRow("zero means general") << "unsurportFeedback" << "0" << "1";
    QTest::newRow("per language") << "fontFamily" << "ja" << "Meiryo";
    QTest::newRow("language without own value") << "fontFamily" << "de" << "Arial";
    QTest::newRow("unset") << "cloudCountUrl" << "" << "";
}

void TstFramework::extendParam()
{
    QFETCH(QString, key);
    QFETCH(QString, lang);
    QFETCH(QString, expected);
    QCOMPARE(JxProductInfo::instance()->extendParam(key, lang), expected);
}

void TstFramework::messageBoxAnswersFromQueue()
{
    JxMessageBox::clearHistory();
    JxMessageBox::pushAnswer(JxMessageBox::No);
    JxMessageBox::pushAnswer(JxMessageBox::Yes);
    QCOMPARE(JxMessageBox::question(nullptr, "T", "first?", JxMessageBox::Yes | JxMessageBox::No), int(JxMessageBox::No));
    QCOMPARE(JxMessageBox::question(nullptr, "T", "second?", JxMessageBox::Yes | JxMessageBox::No), int(JxMessageBox::Yes));
    const auto h = JxMessageBox::history();
    QCOMPARE(h.size(), 2);
    QCOMPARE(h[0].text, QString("first?"));
    QCOMPARE(h[0].buttons, int(JxMessageBox::Yes | JxMessageBox::No));
    QCOMPARE(h[0].escapeButton, int(JxMessageBox::Cancel));
    QCOMPARE(h[1].icon, int(JxMessageBox::iconQuestion));
}

void TstFramework::messageBoxNeverBlocksInTests()
{
    JxMessageBox::clearHistory();
    // No queued answer: the box answers like a closed box (its escape button).
    QCOMPARE(JxMessageBox::warning(nullptr, "T", "w", JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel),
             int(JxMessageBox::Cancel));
    QCOMPARE(JxMessageBox::history().size(), 1);
}

void TstFramework::fileDialogSeam()
{
    JxFileDialog::pushChosenPath("/chosen/dir");
    QCOMPARE(JxFileDialog::getExistingDirectory(nullptr, "Pick", "/"), QString("/chosen/dir"));
    QCOMPARE(JxFileDialog::lastCaption(), QString("Pick"));
    QCOMPARE(JxFileDialog::getExistingDirectory(nullptr, "Pick", "/"), QString());
}

void TstFramework::folderWritable()
{
    QVERIFY(JxFileUtils::isFolderPathWritable(m_dir.path()));
    QVERIFY(!JxFileUtils::isFolderPathWritable(m_dir.filePath("missing")));
    QVERIFY(!JxFileUtils::isFolderPathWritable(QString()));
    QVERIFY(!JxFileUtils::isFolderPathWritable(m_dir.filePath("settings.ini")));
}

void TstFramework::folderNotOpenedShowsItsPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("/home/ann/Recovered/Ann's iPhone");
    // A name that looks like markup is shown as it is, not interpreted.
    QTest::newRow("markup characters") << QStringLiteral("/home/ann/<b>bold</b> & \"quoted\" <p>");
}

void TstFramework::folderNotOpenedShowsItsPath()
{
    QFETCH(QString, folder);
    JxMessageBox::clearHistory();
    QList<QUrl> asked;
    JxFolderOpener::setOpener([&asked](const QUrl& url) {
        asked << url;
        return false;
    });
    QVERIFY(!JxFolderOpener::open(nullptr, folder));
    JxFolderOpener::setOpener({});
    QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QCOMPARE(JxMessageBox::history().size(), 1);
    // What the message box's label shows: the path, character for character,
    // on a line of its own.
    QTextDocument shown;
    shown.setHtml(JxMessageBox::history().first().text);
    const QStringList lines = shown.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.first().startsWith(QStringLiteral("The folder could not be opened")));
    QCOMPARE(lines.last(), folder);
    QVERIFY(Qt::mightBeRichText(JxMessageBox::history().first().text));

    // A desktop that takes the folder: nothing to say.
    JxMessageBox::clearHistory();
    JxFolderOpener::setOpener([](const QUrl&) { return true; });
    QVERIFY(JxFolderOpener::open(nullptr, folder));
    JxFolderOpener::setOpener({});
    QCOMPARE(JxMessageBox::history().size(), 0);
}

void TstFramework::singleInstanceRefusesSecondProcess()
{
    const QString key = QStringLiteral("tst-single-%1").arg(QCoreApplication::applicationPid());
    JxSingleInstance::setKey(key);
    QVERIFY(JxSingleInstance::instance()->isAppRunnabled());
    QSignalSpy raised(JxSingleInstance::instance(), &JxSingleInstance::activationRequested);

    // A second process with the same key is refused and asks us to come forward.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SINGLE_INSTANCE_CHILD", key);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 1);
    QTRY_VERIFY(raised.count() >= 1);

    // Once released, a new process may run.
    JxSingleInstance::release();
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
}

void TstFramework::singleInstanceTakesOverLockOfKilledProcess()
{
    const QString key = QStringLiteral("tst-stale-%1").arg(QCoreApplication::applicationPid());
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SINGLE_INSTANCE_HOLD", key);
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(holder.waitForReadyRead(10000));
    QVERIFY(holder.readAll().contains("held"));
    JxSingleInstance::release();
    JxSingleInstance::setKey(key);
    QVERIFY(!JxSingleInstance::instance()->isAppRunnabled());
    holder.kill();
    QVERIFY(holder.waitForFinished(5000));
    QVERIFY(JxSingleInstance::instance()->isAppRunnabled());
    JxSingleInstance::release();
}

int main(int argc, char** argv)
{
    const QByteArray holdKey = qgetenv("SINGLE_INSTANCE_HOLD");
    if (!holdKey.isEmpty()) {
        QCoreApplication app(argc, argv);
        JxSingleInstance::setKey(QString::fromLatin1(holdKey));
        if (!JxSingleInstance::instance()->isAppRunnabled())
            return 2;
        fputs("held\n", stdout);
        fflush(stdout);
        QThread::sleep(60);
        return 0;
    }
    const QByteArray childKey = qgetenv("SINGLE_INSTANCE_CHILD");
    if (!childKey.isEmpty()) {
        QCoreApplication app(argc, argv);
        JxSingleInstance::setKey(QString::fromLatin1(childKey));
        const bool runnable = JxSingleInstance::instance()->isAppRunnabled();
        JxSingleInstance::release();
        return runnable ? 0 : 1;
    }
    QApplication app(argc, argv);
    TstFramework t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_framework.moc"
