#include "NotePasswordTest.h"

#include "IosNote.h"

#include <QStringList>

NotePasswordTest::NotePasswordTest(QObject* parent)
    : QThread(parent)
{
}

void NotePasswordTest::setNoteAndPasswords(IosNote* note, const QSet<QString>& passwords)
{
    m_note = note;
    m_passwords.unite(passwords);
}

void NotePasswordTest::run()
{
    int count = 0;
    if (m_note && !m_passwords.isEmpty())
        count = m_note->unlockWithPasswords(m_passwords.values(), [this] { return m_stop.load(); });
    emit noteDecrypted(count);
}
