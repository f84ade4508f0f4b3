#pragma once
// Tries passwords on the locked notes of a notes object in its own thread;
// noteDecrypted(count) tells how many notes they opened. The notes object is
// not owned and must outlive the run; requestStop() ends a run after the key
// derivation under way, so whoever owns the notes waits at most that long.

#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>

class IosNote;

class NotePasswordTest : public QThread {
    Q_OBJECT
public:
    explicit NotePasswordTest(QObject* parent = nullptr);

    // Before start(): the notes object, and passwords added to those held.
    void setNoteAndPasswords(IosNote* note, const QSet<QString>& passwords);
    QSet<QString> passwords() const { return m_passwords; }
    // Any thread: the run ends before its next key derivation.
    void requestStop() { m_stop = true; }

signals:
    void noteDecrypted(int count);

protected:
    void run() override;

private:
    IosNote* m_note = nullptr;
    QSet<QString> m_passwords;
    std::atomic<bool> m_stop{false};
};
