#pragma once
// Reads the notes database of a backup and tries the notes passwords
// remembered for the device on its locked notes. Run as work off the
// user-interface thread (Async::run): it owns everything it works on (the
// path, the passwords, the notes object it makes) and hands all of it back
// in its result, so whoever started it may go while it runs. A stop asked
// through the token ends it before its next key derivation.

#include "IosNote.h"

#include <QString>
#include <QStringList>

#include <memory>

class StopToken;

namespace NotePasswordTrial {

struct Input {
    QString notesPath;
    QStringList passwords;  // never logged
    // The number of the loading thread's question this answers.
    quint64 request = 0;
};

struct Result {
    quint64 request = 0;
    // The notes, as loaded and opened by the remembered passwords.
    std::shared_ptr<IosNote> notes;
    int loadResult = IosNote::LoadMissing;
    // Locked notes of the database, and how many of them the passwords opened.
    int locked = 0;
    int unlocked = 0;
};

Result run(const Input& input, const StopToken& stop);

}  // namespace NotePasswordTrial
