#pragma once
// Reads the notes database of a backup and tries the notes passwords
// remembered for the device on its locked notes, in its own thread. It owns
// everything it works on (the notes object, the passwords, the path), so the
// screen that started it may go while it runs; the screen hears of the end
// through the queued finished() signal and reads the results then.
// requestStop() ends a run before its next key derivation.

#include "IosNote.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class NotePasswordTrial : public QThread {
    Q_OBJECT
public:
    // request: the number of the loading thread's question this answers.
    NotePasswordTrial(const QString& notesPath, const QStringList& passwords, quint64 request,
                      QObject* parent = nullptr);
    ~NotePasswordTrial() override;

    quint64 request() const { return m_request; }
    // Any thread.
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop.load(); }

    // Only once finished.
    // The notes, as loaded and opened by the remembered passwords.
    std::shared_ptr<IosNote> notes() const { return m_notes; }
    int loadResult() const { return m_loadResult; }
    // Locked notes of the database, and how many of them the passwords opened.
    int lockedCount() const { return m_locked; }
    int unlockedCount() const { return m_unlocked; }

protected:
    void run() override;

private:
    const QString m_path;
    QStringList m_passwords;  // never logged
    const quint64 m_request;
    std::atomic<bool> m_stop{false};
    std::shared_ptr<IosNote> m_notes;
    int m_loadResult = IosNote::LoadMissing;
    int m_locked = 0;
    int m_unlocked = 0;
};
