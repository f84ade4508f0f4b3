#pragma once
// Sending one feedback file (the XML the feedback form writes).

#include <QString>

namespace feedbacksender {

// Exit codes of the program. The form reads 0 as sent and 252 (the -4 of
// the platform's own code, as an exit status can carry it) as a network
// failure; anything else is a failure for another reason.
enum ExitCode {
    Sent = 0,
    BadFile = 2,        // missing, unreadable, too large or not a feedback file
    NoAddress = 3,      // the file names no address, or one that is not allowed
    Refused = 4,        // the server answered with an error status
    NetworkFailure = 252,
};

// Posts the feedback file; *message (when given) says what went wrong.
int sendFeedbackFile(const QString& path, QString* message = nullptr);

} // namespace feedbacksender
