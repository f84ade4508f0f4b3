#include "NotePasswordTrial.h"

#include "Log.h"

namespace {
const char kNotesTag[] = "NOTEPASSWORD";
}

NotePasswordTrial::NotePasswordTrial(const QString& notesPath, const QStringList& passwords, quint64 request,
                                     QObject* parent)
    : QThread(parent), m_path(notesPath), m_passwords(passwords), m_request(request),
      m_notes(std::make_shared<IosNote>())
{
}

NotePasswordTrial::~NotePasswordTrial()
{
    // Owners delete it only once it has ended (or wait for that first).
    wait();
}

void NotePasswordTrial::run()
{
    m_loadResult = m_notes->loadNote(m_path);
    if (m_loadResult != IosNote::LoadOk)
        return;
    m_locked = m_notes->getCryptedNote().size();
    Log(kNotesTag, 1, "unlockWithPasswords with Passwords saved");
    m_unlocked = m_notes->unlockWithPasswords(m_passwords, [this] { return m_stop.load(); });
}
