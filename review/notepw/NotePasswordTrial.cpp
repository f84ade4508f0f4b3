/*
 * Loads the database and tries the passwords only after a good load; otherwise the load code comes
 * back with both counts at 0. The request number is passed through so the receiver can match the
 * answer to its question.
 */
#include "NotePasswordTrial.h"

#include "AsyncTask.h"
#include "Log.h"

namespace {
const char kNotesTag[] = "NOTEPASSWORD";
}

NotePasswordTrial::Result NotePasswordTrial::run(const Input& input, const StopToken& stop)
{
    Result result;
    result.request = input.request;
    result.notes = std::make_shared<IosNote>();
    result.loadResult = result.notes->loadNote(input.notesPath);
    if (result.loadResult != IosNote::LoadOk)
        return result;
    result.locked = result.notes->getCryptedNote().size();
    Log(kNotesTag, 1, "unlockWithPasswords with Passwords saved");
    result.unlocked = result.notes->unlockWithPasswords(input.passwords, [&stop] { return stop.stopRequested(); });
    return result;
}
