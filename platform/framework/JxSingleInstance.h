#pragma once
// Single-instance guard: a lock file inside the data folder (one program runs
// per data folder, so a start with another home runs beside the user's own,
// and every process using the folder meets the lock whatever its runtime
// folder), plus a local socket through which a refused second start asks
// the first to come forward.
// A lock left by a crashed process is taken over (QLockFile checks the PID).

#include <QList>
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
    // The window a refused second start brings forward (bringForward).
    void setTopLevelWidget(QWidget* w);
    // Shows top (out of minimised), raises and activates it, with the
    // dialogs and boxes that stand over it (About, a question), above it in
    // the order they were opened; a modal one takes the focus. Without a
    // window manager nothing else lifts them with it, and a window-modal
    // dialog left behind the window makes the window look frozen.
    static void bringForward(QWidget* top);
    // The order bringForward raises them in: top first, then the visible
    // windows over it, each after the one it stands over.
    static QList<QWidget*> forwardOrder(QWidget* top);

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
