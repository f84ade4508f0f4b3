#pragma once
// Hands an address (a web page, a mail address, a folder) to the desktop's
// opener program and tells how that went. QDesktopServices::openUrl answers
// true as soon as the opener has started, so an opener that then fails (an
// xdg-open that finds nothing to handle the address and exits 3, a BROWSER
// that is /bin/false) looked like success and the click did nothing on
// screen. Here the opener runs as a child process of ours and is judged by
// how it ended: exit status 0 is success; another status, a crash or a start
// that failed is a failure the caller tells the user about.
//
// Nothing waits: the outcome arrives later on the interface thread. An
// opener that is still running after openerPatienceMs() has shown what it
// opens (some keep a browser or file manager in the foreground until it is
// closed): it counts as opened then, and its later end is not judged. The
// opener is a ChildProcess, so it ends with this program at the latest; the
// browser or file manager it started is the user's and runs on.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QUrl;

namespace JxDesktopOpener {

struct Outcome {
    enum Status {
        Opened,   // the opener ended with status 0 (or was still running after the patience)
        NoOpener, // no opener program is known on this computer
        Failed,   // the opener ended with another status, crashed or could not be started
    };
    Status status = Opened;
    // The opener's name ("xdg-open") and, for Failed, how it ended, in words
    // for the user ("it ended with exit status 3").
    QString program;
    QString how;
};

// The program that would open url with its arguments: xdg-open on PATH; for a
// web page without it, the program named by DEFAULT_BROWSER or BROWSER. An
// empty list when none is found.
QStringList commandFor(const QUrl& url);

// Starts the opener for url. `done` is called once with the outcome, on this
// (the interface) thread, unless context is gone by then; never from inside
// this call. A null context: always called.
void open(const QUrl& url, QObject* context, std::function<void(const Outcome&)> done);

// How long a running opener is waited for before it counts as opened (on the
// program's clock).
int openerPatienceMs();

// Opener processes not yet ended and cleaned up; for tests.
int runningOpeners();

// A box's text: the sentence, then on a paragraph of its own the address or
// path for the user to copy; both escaped, so "<" or "&" show as they are.
QString textWithAddress(const QString& sentence, const QString& address);

} // namespace JxDesktopOpener
