#pragma once
// Sending one feedback file (the XML the feedback form writes).
//
// The file's fields go out as one multipart/form-data POST to the address
// the file names (HTTPS with checked certificates, or plain HTTP to this
// machine only); its attachments and log go along as file parts. Only
// regular files are read, never through a link, and every size is bounded.
// The file is removed once the server accepted it, because it holds the
// user's email address and text; on any failure it stays for another try.

#include <QString>
#include <QtGlobal>

namespace feedbacksender {

// Exit codes of the program. The form reads 0 as sent and 252 (the -4 of
// the platform's own code, as an exit status can carry it) as a network
// failure; anything else is a failure for another reason.
enum ExitCode {
    Sent = 0,
    BadFile = 2,        // missing, unreadable, too large or not a feedback file
    NoAddress = 3,      // the file names no address, or one that is not allowed
    Refused = 4,        // the server answered with an error status
    SetupFailed = 5,    // the transfer could not be prepared (no memory, no HTTP library)
    NetworkFailure = 252,
};

// The bounds of one sending. The defaults are the program's; tests use
// smaller ones so that their files stay small.
struct Limits {
    qint64 feedbackFile = 1024 * 1024;         // the feedback file itself
    qint64 attachment = 16 * 1024 * 1024;      // each attached file
    qint64 attachmentsTotal = 32 * 1024 * 1024; // all attached files together
    qint64 logTail = 4 * 1024 * 1024;          // the log and "logRepair": only their newest part
    long connectSeconds = 15;
    long stallSeconds = 30;                    // below 1 byte/s for that long ends the transfer
    long totalSeconds = 600;
};

// Posts the feedback file; *message (when given) says what went wrong in one
// line, never with the file's content or email address.
int sendFeedbackFile(const QString& path, QString* message = nullptr);
int sendFeedbackFile(const QString& path, QString* message, const Limits& limits);

} // namespace feedbacksender
