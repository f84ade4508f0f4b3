#pragma once
// Shows a folder in the desktop's file manager. Where no file manager
// answers (a desktop without one, a bare window manager), the user is told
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
// Replaces the desktop's opener (QDesktopServices::openUrl), for example in
// tests; an empty function puts the desktop's back.
void setOpener(Opener opener);

// Opens the folder; false when it could not be opened, and then a message
// (over parent: the window it belongs to) tells the user where it is. The
// call returns at once; `then`, if given, runs once the folder was handed
// over or the message was answered, unless `context` is gone by then.
bool openWithoutWaiting(QWidget* parent, const QString& folder, QObject* context = nullptr,
                        std::function<void()> then = {});

// The message shown when the folder could not be opened.
QString failureText(const QString& folder);
}
