// The keyring store while the desktop's bus does not answer: a session bus
// that takes the connection and stays silent. Asking for the protection key
// must neither hold up the event loop nor lock out a second caller (one
// from inside the first one's wait, one from a worker). A program of its
// own: the process's bus connection is made once. A store that is only
// made asks the bus nothing; the first need does, and one who waits for the
// answer on the event loop hears when the wait limit has passed.

#include "OsSecretStore.h"
#include "StallWatch.h"

#include <QDBusConnection>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <type_traits>

static_assert(!std::is_copy_constructible<os::KeychainKeyStore>::value
                  && !std::is_copy_assignable<os::KeychainKeyStore>::value,
              "the keyring store owns its state and must not be copied");

class TstUiStallKeyring : public QObject {
    Q_OBJECT
private slots:
    void silentBusAnswersEveryCallerInTime();
};

void TstUiStallKeyring::silentBusAnswersEveryCallerInTime()
{
    QTemporaryDir dir;
    QLocalServer silent;
    QVERIFY(silent.listen(dir.filePath("silent-bus")));
    QList<QLocalSocket*> held;
    connect(&silent, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket* c = silent.nextPendingConnection())
            held << c;
    });
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + silent.fullServerName().toLocal8Bit());

    {
        os::KeychainKeyStore store(QStringLiteral("kalderon-test-%1").arg(QCoreApplication::applicationPid()),
                                   QStringLiteral("key"));
        // Longer than the stall bound, so a caller held for it fails the test.
        store.setWaitLimitMs(2500);
        // Made, with the event loop running: nothing reaches the bus yet.
        QTest::qWait(300);
        QVERIFY(held.isEmpty());
        int readyRuns = 0;
        QByteArray readyKey = "unset";
        store.whenAnswered(this, [&] {
            ++readyRuns;
            readyKey.clear();
            store.existingKey(&readyKey);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 30000);
        std::atomic<int> workerAnswer{-1};
        int nestedAnswer = -1;
        // A second call from the event loop while the first one waits.
        QTimer::singleShot(200, this, [&] {
            QByteArray key;
            nestedAnswer = store.obtainKey(&key) ? 1 : 0;
        });
        StallWatch watch;
        watch.start();
        std::thread worker([&] {
            QByteArray key;
            workerAnswer = store.obtainKey(&key) ? 1 : 0;
        });
        QByteArray key;
        const bool answer = store.obtainKey(&key);
        QTRY_VERIFY(nestedAnswer >= 0);
        // The worker waits up to the limit; this thread keeps its loop
        // running meanwhile rather than joining a thread still waiting.
        QTRY_VERIFY_WITH_TIMEOUT(workerAnswer.load() >= 0, 30000);
        worker.join();
        watch.stop();
        QVERIFY(!held.isEmpty());  // the bus was reached and stayed silent
        QVERIFY(!answer);          // nothing to protect with: no key
        QVERIFY(key.isEmpty());
        QCOMPARE(nestedAnswer, 0);
        QCOMPARE(workerAnswer.load(), 0);
        // The bus never answered: told once the wait limit passed, with no key.
        QTRY_COMPARE_WITH_TIMEOUT(readyRuns, 1, 30000);
        QVERIFY(readyKey.isEmpty());
        QVERIFY2(watch.longestGapMs() < kStallLimitMs, qPrintable(QString::number(watch.longestGapMs())));
    }
    qDeleteAll(held);  // the bus goes; the connection attempt fails
    silent.close();
    // Callers of the session bus take turns: another caller gets its answer
    // only once the look-up's own attempt has ended.
    std::atomic<bool> attemptEnded{false};
    std::thread probe([&attemptEnded] {
        QDBusConnection::sessionBus();
        attemptEnded = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(attemptEnded.load(), 30000);
    probe.join();
}

QTEST_MAIN(TstUiStallKeyring)
#include "tst_uistall_keyring.moc"
