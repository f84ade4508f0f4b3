#pragma once
// Shows a folder in the desktop's file manager. Where no file manager
// answers (a desktop without one, a bare window manager, an opener that
// fails), the user is told
// so and given the folder's path as selectable text, so the folder can still
// be found; nothing fails without a word.

#include <QString>

#include <functional>

class QObject;
class QUrl;
class QWidget;

namespace JxFolderOpener {
// How a folder's address is handed to the desktop; true when it was taken.
using Opener = std::function<bool(const QUrl&)>;
// Replaces the desktop's opener (JxDesktopOpener: xdg-open, judged by how it
// ends), for example in tests; an empty function puts the desktop's back.
void setOpener(Opener opener);

// Opens the folder; false when it could not be opened, and then a message
// (over parent: the window it belongs to) tells the user where it is. The
// call returns at once; `then`, if given, runs once the folder was opened
// or the message was answered, unless `context` is gone by then. The
// desktop's opener is judged once it has ended: true means handed over, and
// a failure found then is told the same way.
bool openWithoutWaiting(QWidget* parent, const QString& folder, QObject* context = nullptr,
                        std::function<void()> then = {});

// The messages shown when the folder could not be opened: no file manager
// answered; the opener program (its name) failed, how in words.
QString failureText(const QString& folder);
QString openerFailedText(const QString& folder, const QString& program, const QString& how);
}
