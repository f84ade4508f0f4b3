#pragma once
// Tries typed passwords on the locked notes of a notes object, as work off
// the user-interface thread (Async::run). The work shares the notes object
// with whoever started it, so the object lives as long as the work does; a
// stop asked through the token ends it after the key derivation under way.

#include <QSet>
#include <QString>

#include <memory>

class IosNote;
class StopToken;

namespace NotePasswordTest {

struct Result {
    // How many notes the passwords opened.
    int unlocked = 0;
    // The passwords tried (never logged).
    QSet<QString> passwords;
};

Result run(const std::shared_ptr<IosNote>& notes, const QSet<QString>& passwords, const StopToken& stop);

}  // namespace NotePasswordTest
