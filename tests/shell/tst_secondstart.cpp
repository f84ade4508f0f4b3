// Starts the real program, as a user does, on a display server of its own
// (Xvfb: the offscreen platform hides what goes wrong with a real display
// and the image plug-ins), and checks the starts that must end at once, with
// status 0 and no window: a second start with the same data folder, a start
// that the edition's forced update refuses, and a second start from another
// login session (other runtime and temporary folders) on the same data
// folder. Each early exit is repeated, so a fault that shows one time in
// twenty shows here. Without any display the program says it needs one and
// ends with status 1 (no display server is needed for that).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int kRepeats = 30;

struct Started {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray output;
};

class TstSecondStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondStartEndsQuietly_data();
    void secondStartEndsQuietly();
    void forcedUpdateEndsQuietly();
    void noDisplaySaysSo_data();
    void noDisplaySaysSo();

private:
    QProcessEnvironment sessionEnvironment(const QString& session) const;
    void startFirst(QProcess& first, const QProcessEnvironment& env);
    Started runToEnd(const QString& program, const QProcessEnvironment& env);
    int programWindows() const;
    static void endFirst(QProcess& first);

    QTemporaryDir m_root;
    QProcess m_display;
    QString m_displayName;
    QString m_home;
    QString m_noDisplayServer;
};

void TstSecondStart::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_home = m_root.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(m_home));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || xwininfo.isEmpty()) {
        m_noDisplayServer = QStringLiteral("Xvfb and xwininfo are needed (packages xvfb and x11-utils)");
        return;
    }
    // The server picks a free display itself and names it on its output. It
    // must not reset when its last client leaves: a program started while it
    // resets (between two cases, once the first program has ended) cannot
    // connect and ends at once.
    m_display.setProcessChannelMode(QProcess::SeparateChannels);
    m_display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                           QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x900x24"),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(m_display.waitForStarted(30000));
    QByteArray number;
    QTRY_VERIFY_WITH_TIMEOUT((number += m_display.readAllStandardOutput()).contains('\n'), 60000);
    m_displayName = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

void TstSecondStart::cleanupTestCase()
{
    if (m_display.state() != QProcess::NotRunning) {
        m_display.terminate();
        if (!m_display.waitForFinished(10000))
            m_display.kill();
        m_display.waitForFinished(10000);
    }
}

// One login session: the same home and data folder for all, but runtime and
// temporary folders of the session's own.
QProcessEnvironment TstSecondStart::sessionEnvironment(const QString& session) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = m_root.filePath(QStringLiteral("run-") + session);
    const QString tmp = m_root.filePath(QStringLiteral("tmp-") + session);
    QDir().mkpath(runtime);
    QDir().mkpath(tmp);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), m_home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("DISPLAY"), m_displayName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus: the keyring is not asked on this machine's behalf.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Top-level windows of the program on the display that are shown (the
// splash is a program of its own and is not counted).
int TstSecondStart::programWindows() const
{
    QProcess list;
    list.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-display"), m_displayName, QStringLiteral("-root"), QStringLiteral("-children")});
    if (!list.waitForFinished(30000))
        return -1;
    static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\(\"kalderon\" "));
    int shown = 0;
    const QList<QByteArray> lines = list.readAllStandardOutput().split('\n');
    for (const QByteArray& l : lines) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        if (!m.hasMatch())
            continue;
        QProcess one;
        one.start(QStringLiteral("xwininfo"),
                  {QStringLiteral("-display"), m_displayName, QStringLiteral("-id"), m.captured(1)});
        if (one.waitForFinished(30000) && one.readAllStandardOutput().contains("Map State: IsViewable"))
            ++shown;
    }
    return shown;
}

void TstSecondStart::startFirst(QProcess& first, const QProcessEnvironment& env)
{
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(KAL_TEST_LAUNCHER), QStringList());
    QVERIFY(first.waitForStarted(30000));
    // Up once its window shows.
    QTRY_VERIFY_WITH_TIMEOUT(programWindows() == 1 || first.state() == QProcess::NotRunning, 120000);
    QVERIFY2(first.state() == QProcess::Running, first.readAll().constData());
}

Started TstSecondStart::runToEnd(const QString& program, const QProcessEnvironment& env)
{
    Started out;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList());
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(10000);
        out.output = "did not end within two minutes";
        return out;
    }
    out.exitCode = p.exitCode();
    out.status = p.exitStatus();
    out.output = p.readAll();
    return out;
}

void TstSecondStart::endFirst(QProcess& first)
{
    first.terminate();
    if (!first.waitForFinished(30000))
        first.kill();
    first.waitForFinished(30000);
}

void TstSecondStart::secondStartEndsQuietly_data()
{
    QTest::addColumn<QString>("secondSession");
    QTest::newRow("same session") << QStringLiteral("a");
    QTest::newRow("another session, same data folder") << QStringLiteral("b");
}

void TstSecondStart::secondStartEndsQuietly()
{
    QFETCH(QString, secondSession);
    if (!m_noDisplayServer.isEmpty())
        QSKIP(qPrintable(m_noDisplayServer));
    QProcess first;
    startFirst(first, sessionEnvironment(QStringLiteral("a")));
    if (QTest::currentTestFailed())
        return endFirst(first);
    const QProcessEnvironment second = sessionEnvironment(secondSession);
    const int repeats = secondSession == QLatin1String("a") ? kRepeats : kRepeats / 3;
    for (int i = 0; i < repeats; ++i) {
        const Started s = runToEnd(QStringLiteral(KAL_TEST_LAUNCHER), second);
        if (s.status != QProcess::NormalExit || s.exitCode != 0) {
            endFirst(first);
            QFAIL(qPrintable(QStringLiteral("start %1 ended with status %2, code %3: %4")
                                 .arg(i + 1)
                                 .arg(int(s.status))
                                 .arg(s.exitCode)
                                 .arg(QString::fromLocal8Bit(s.output))));
        }
    }
    // The first is still there, with its one window; none was added.
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(programWindows(), 1);
    endFirst(first);
    QTRY_COMPARE_WITH_TIMEOUT(programWindows(), 0, 60000);
}

// An edition that forces an update: the launcher copied beside resources of
// its own whose product file says so (the launcher finds its library by its
// build path and its resources beside itself).
void TstSecondStart::forcedUpdateEndsQuietly()
{
    if (!m_noDisplayServer.isEmpty())
        QSKIP(qPrintable(m_noDisplayServer));
    const QString edition = m_root.filePath(QStringLiteral("edition"));
    QVERIFY(QDir().mkpath(edition));
    const QString launcher = edition + QStringLiteral("/kalderon");
    QVERIFY(QFile::copy(QStringLiteral(KAL_TEST_LAUNCHER), launcher));
    QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString from = QFileInfo(QStringLiteral(KAL_TEST_LAUNCHER)).absolutePath() + QStringLiteral("/resources");
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), from, edition + QStringLiteral("/resources")});
    QVERIFY(copy.waitForFinished(60000) && copy.exitCode() == 0);
    QFile product(edition + QStringLiteral("/resources/product.ini"));
    QVERIFY(product.open(QIODevice::ReadOnly));
    QByteArray text = product.readAll();
    product.close();
    QVERIFY(text.contains("splashTime="));
    text.replace("splashTime=", "forceUpdate=1\nsplashTime=");
    QVERIFY(product.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(product.write(text) == text.size());
    product.close();

    const QProcessEnvironment env = sessionEnvironment(QStringLiteral("c"));
    for (int i = 0; i < kRepeats; ++i) {
        const Started s = runToEnd(launcher, env);
        QVERIFY2(s.status == QProcess::NormalExit && s.exitCode == 0,
                 qPrintable(QStringLiteral("start %1 ended with status %2, code %3: %4")
                                .arg(i + 1)
                                .arg(int(s.status))
                                .arg(s.exitCode)
                                .arg(QString::fromLocal8Bit(s.output))));
    }
    QCOMPARE(programWindows(), 0);
}

void TstSecondStart::noDisplaySaysSo_data()
{
    QTest::addColumn<QString>("platform");  // empty: QT_QPA_PLATFORM not set
    QTest::newRow("no platform named") << QString();
    QTest::newRow("X11 named") << QStringLiteral("xcb");
}

// A start from a terminal without a desktop session (a remote shell, a
// service): one sentence and status 1 instead of Qt's abort.
void TstSecondStart::noDisplaySaysSo()
{
    QFETCH(QString, platform);
    QProcessEnvironment env = sessionEnvironment(QStringLiteral("d"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(KAL_TEST_LAUNCHER), QStringList());
    QVERIFY(p.waitForStarted(30000));
    QVERIFY(p.waitForFinished(120000));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 1, err.constData());
    QVERIFY2(err.contains("kalderon needs a desktop session (a display) to run"), err.constData());
    QVERIFY2(!err.contains("Reinstalling the application"), err.constData());
}

} // namespace

QTEST_GUILESS_MAIN(TstSecondStart)
#include "tst_secondstart.moc"
