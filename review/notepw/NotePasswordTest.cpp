/*
 * Without notes or passwords nothing is tried and the count stays 0; the passwords are returned in
 * either case, so the receiver can remember them on success.
 */
#include "NotePasswordTest.h"

#include "AsyncTask.h"
#include "IosNote.h"

#include <QStringList>

NotePasswordTest::Result NotePasswordTest::run(const std::shared_ptr<IosNote>& notes, const QSet<QString>& passwords,
                                               const StopToken& stop)
{
    Result result;
    result.passwords = passwords;
    if (notes && !passwords.isEmpty())
        result.unlocked = notes->unlockWithPasswords(passwords.values(), [&stop] { return stop.stopRequested(); });
    return result;
}
