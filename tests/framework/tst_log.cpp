/*
 * Drives the logger through its free functions and checks what reaches the disk. Each test points
 * it at a file in a temporary folder of its own, sets the level, writes lines, closes the log and
 * only then reads the file back. No logger object holds path, limit and level, so a test sets all
 * three before its first line.
 */
#include "Log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TstLog : public QObject {
    Q_OBJECT
private slots:
    void linesCarryTagLevelAndThread();
    void levelFilter();
    void rollsOverAtTheLimitKeepingOnePreviousFile();
    void concurrentWritersLoseNoLine();
};

static QByteArray readAll(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void TstLog::linesCarryTagLevelAndThread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.log");
    SetLogfile2(path.toLocal8Bit().constData(), 0x500000);
    SetLogLevel(0);
    Log("MAIN", 1, "version %s-%s", "1.0", "2");
    Log("Crash", 2, "code %d", 7);
    kal_log::closeLog();
    const QList<QByteArray> lines = readAll(path).split('\n');
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines[0].contains("MAIN <1> version 1.0-2"));
    QVERIFY(lines[1].contains("Crash <2> code 7"));
    QVERIFY(lines[0].contains("["));  // thread id
}

void TstLog::levelFilter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.log");
    SetLogfile2(path.toLocal8Bit().constData(), 0x500000);
    SetLogLevel(2);
    Log("A", 1, "dropped");
    // The threshold is inclusive: a line at the set level itself is kept.
    Log("A", 2, "kept");
    SetLogLevel(0);
    kal_log::closeLog();
    const QByteArray all = readAll(path);
    QVERIFY(!all.contains("dropped"));
    QVERIFY(all.contains("kept"));
}

void TstLog::rollsOverAtTheLimitKeepingOnePreviousFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.log");
    const unsigned limit = 4096;
    SetLogfile2(path.toLocal8Bit().constData(), limit);
    SetLogLevel(0);
    const QByteArray filler(100, 'x');
    // Each message is 4 + 1 + 100 = 105 characters, so 200 of them make at least 21000 bytes, over
    // five times the limit. That is enough rollovers for a second previous file to show up if one
    // were kept.
    for (int i = 0; i < 200; ++i)
        Log("T", 1, "%04d %s", i, filler.constData());
    kal_log::closeLog();
    QVERIFY(QFile::exists(path + ".1"));
    QVERIFY(!QFile::exists(path + ".2"));
    QVERIFY(QFileInfo(path).size() <= qint64(limit));
    QVERIFY(QFileInfo(path + ".1").size() <= qint64(limit));
    // The newest line is in the current file, the one before it in either.
    QVERIFY(readAll(path).contains("0199 "));
    QVERIFY(!readAll(path).contains("0000 "));
}

void TstLog::concurrentWritersLoseNoLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.log");
    SetLogfile2(path.toLocal8Bit().constData(), 0x500000);
    SetLogLevel(0);
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([t] {
            for (int i = 0; i < 250; ++i)
                Log("W", 1, "t%d i%d", t, i);
        });
        threads.last()->start();
    }
    // Every writer has to finish before the log is closed, and a QThread must not be deleted while
    // it runs.
    for (QThread* th : threads) {
        th->wait();
        delete th;
    }
    kal_log::closeLog();
    const QList<QByteArray> lines = readAll(path).split('\n');
    int count = 0;
    // Two messages run together on one line count once, so mixed-up output also falls short of 4 *
    // 250 = 1000.
    for (const QByteArray& l : lines)
        count += l.contains("W <1> t") ? 1 : 0;
    QCOMPARE(count, 1000);
}

QTEST_GUILESS_MAIN(TstLog)
#include "tst_log.moc"
