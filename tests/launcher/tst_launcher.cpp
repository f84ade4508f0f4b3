// The launcher: the heap settings it gives the program (each kept where the
// user made a choice of their own), and the program's exit code and starts again
// passed through. The program library is a stand-in that prints what it got.

#include "ProgramHeap.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstLauncher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tunables_data();
    void tunables();
    void programGetsTheHeapSetting_data();
    void programGetsTheHeapSetting();
    void exitCodeAndStartAgain();

private:
    struct Run {
        bool finished = false;
        int exitCode = -1;
        QStringList lines;
    };
    Run run(const QStringList& args, const QProcessEnvironment& env) const;
    QProcessEnvironment environment() const;
    // Whether the C library asks for huge pages on this system when told to
    // (the kernel's transparent huge pages are "madvise"); elsewhere the
    // setting changes nothing to be seen.
    static bool hugePagesByRequest();

    QTemporaryDir m_dir;
};

void TstLauncher::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The stand-in under the program library's name, ahead of the real one
    // on the library path.
    QVERIFY(QFile::copy(QStringLiteral(KAL_TEST_PROBE), m_dir.filePath(QStringLiteral(KAL_TEST_PROGRAM_LIBRARY))));
}

bool TstLauncher::hugePagesByRequest()
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return mode.open(QIODevice::ReadOnly) && mode.readAll().contains("[madvise]");
}

QProcessEnvironment TstLauncher::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), m_dir.path());
    for (const char* name : {"GLIBC_TUNABLES", "KALDERON_HEAP_SET", "PROBE_STARTED_AGAIN"})
        env.remove(QString::fromLatin1(name));
    return env;
}

TstLauncher::Run TstLauncher::run(const QStringList& args, const QProcessEnvironment& env) const
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(KAL_TEST_LAUNCHER), args);
    Run r;
    r.finished = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

void TstLauncher::tunables_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<bool>("unset");
    QTest::addColumn<QString>("expected");
    const QString both = QStringLiteral("glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432");
    QTest::newRow("unset") << QByteArray() << true << both;
    QTest::newRow("empty") << QByteArray("") << false << both;
    QTest::newRow("others kept") << QByteArray("glibc.malloc.tcache_count=0:glibc.rtld.nns=8") << false
                                 << QStringLiteral("glibc.malloc.tcache_count=0:glibc.rtld.nns=8:") + both;
    // A setting named already (the user's own choice) stays as it is; the
    // other is added.
    QTest::newRow("user's own huge pages") << QByteArray("glibc.malloc.hugetlb=0") << false
                                           << QStringLiteral("glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=33554432");
    QTest::newRow("user's own threshold") << QByteArray("glibc.malloc.mmap_threshold=65536") << false
                                          << QStringLiteral("glibc.malloc.mmap_threshold=65536:glibc.malloc.hugetlb=1");
    // Both named (the user's, or a launcher started again): nothing to change.
    QTest::newRow("both named") << QByteArray("glibc.malloc.mmap_threshold=1:glibc.malloc.hugetlb=0") << false
                                << QString();
    QTest::newRow("among others")
        << QByteArray("glibc.malloc.check=0:glibc.malloc.hugetlb=2:glibc.rtld.nns=8:glibc.malloc.mmap_threshold=4096")
        << false << QString();
    // A longer name, or the name without a value, is another setting.
    QTest::newRow("longer name") << QByteArray("glibc.malloc.hugetlbx=1:glibc.malloc.mmap_threshold=1") << false
                                 << QStringLiteral("glibc.malloc.hugetlbx=1:glibc.malloc.mmap_threshold=1:glibc.malloc.hugetlb=1");
    QTest::newRow("name alone") << QByteArray("glibc.malloc.hugetlb") << false
                                << QStringLiteral("glibc.malloc.hugetlb:") + both;
}

void TstLauncher::tunables()
{
    QFETCH(QByteArray, current);
    QFETCH(bool, unset);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(programheap::tunablesFor(unset ? nullptr : current.constData())), expected);
}

void TstLauncher::programGetsTheHeapSetting_data()
{
    QTest::addColumn<QString>("tunables");  // GLIBC_TUNABLES as the user has it ("(unset)": none)
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("hugePages");
    QTest::addColumn<bool>("largeFromHeap");  // an 8 MiB block comes from the heap, not mapped apart
    QTest::newRow("none") << QStringLiteral("(unset)")
                          << QStringLiteral("glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432") << true << true;
    QTest::newRow("others of the user's")
        << QStringLiteral("glibc.malloc.tcache_count=0")
        << QStringLiteral("glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432")
        << true << true;
    QTest::newRow("the user's own choices") << QStringLiteral("glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=131072")
                                            << QStringLiteral("glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=131072")
                                            << false << false;
}

void TstLauncher::programGetsTheHeapSetting()
{
    QFETCH(QString, tunables);
    QFETCH(QString, expected);
    QFETCH(bool, hugePages);
    QFETCH(bool, largeFromHeap);
    QProcessEnvironment env = environment();
    if (tunables != QLatin1String("(unset)"))
        env.insert(QStringLiteral("GLIBC_TUNABLES"), tunables);
    const Run r = run({QStringLiteral("--some-option")}, env);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    // One start of the program, with its arguments and the settings, which
    // the C library took as the process started.
    QCOMPARE(r.lines.size(), 3);
    QCOMPARE(r.lines[0], QStringLiteral("tunables=%1 again=0 argc=2").arg(expected));
    QCOMPARE(r.lines[1], QStringLiteral("large block from the heap: %1").arg(largeFromHeap ? "yes" : "no"));
    if (hugePagesByRequest())
        QCOMPARE(r.lines[2], QStringLiteral("huge pages asked: %1").arg(hugePages ? "yes" : "no"));
}

void TstLauncher::exitCodeAndStartAgain()
{
    // The program's own exit code comes through.
    Run r = run({QStringLiteral("--exit-3")}, environment());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.lines.size(), 3);
    // 741 starts the program again, once, with the setting still in place.
    r = run({QStringLiteral("--restart-once")}, environment());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines.size(), 6);
    const QString settings = QStringLiteral("glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432");
    QCOMPARE(r.lines[0], QStringLiteral("tunables=%1 again=0 argc=2").arg(settings));
    QCOMPARE(r.lines[3], QStringLiteral("tunables=%1 again=1 argc=2").arg(settings));
    QCOMPARE(r.lines[4], QStringLiteral("large block from the heap: yes"));
    if (hugePagesByRequest())
        QCOMPARE(r.lines[5], QStringLiteral("huge pages asked: yes"));
}

QTEST_GUILESS_MAIN(TstLauncher)
#include "tst_launcher.moc"
