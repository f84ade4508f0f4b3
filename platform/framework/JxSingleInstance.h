#pragma once
// Single-instance guard: a lock file inside the data folder (one program runs
// per data folder, so a start with another home runs beside the user's own,
// and every process using the folder meets the lock whatever its runtime
// folder), plus a local socket through which a refused second start asks
// the first to come forward.
// A lock left by a crashed process is taken over (QLockFile checks the PID).

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLockFile;
class QWidget;

class JxSingleInstance : public QObject {
    Q_OBJECT
public:
    static JxSingleInstance* instance();
    static void release();

    // True when this process may run (it now holds the guard).
    bool isAppRunnabled();
    void setTopLevelWidget(QWidget* w);

    // Name of the lock and socket; tests give their own.
    static void setKey(const QString& key);
    static QString key();
    // The key of a data folder: one spelling or another of the same folder
    // gives the same key.
    static QString keyForDataFolder(const QString& folder);
    // The program's data folder (settings, logs, working files).
    static QString dataFolder();
    // Where the lock file of the current key lives (in the data folder).
    static QString lockFilePath();

signals:
    void activationRequested();

private:
    JxSingleInstance();
    ~JxSingleInstance() override;
    void onNewConnection();

    QLockFile* m_lock = nullptr;
    QLocalServer* m_server = nullptr;
    QPointer<QWidget> m_top;
    bool m_runnable = false;
};
