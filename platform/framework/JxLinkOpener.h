#pragma once
// Opens a web page (or a mail address) in the desktop's browser. Where none
// answers (a desktop without a browser, a bare window manager), or the
// address cannot be opened at all, the user is told so and given the address
// as selectable text; a link never does nothing without a word.

#include <QString>

#include <functional>

class QObject;
class QUrl;
class QWidget;

namespace JxLinkOpener {
// How an address is handed to the desktop; true when it was taken.
using Opener = std::function<bool(const QUrl&)>;
// Replaces the desktop's opener (QDesktopServices::openUrl), for example in
// tests; an empty function puts the desktop's back.
void setOpener(Opener opener);

// http or https with a host, or mailto with an address: the only kinds of
// link handed to the desktop (never files, scripts or other handlers).
bool isOpenable(const QUrl& url);

// Opens url; false when it was not opened, and then a message over parent
// (the window the link belongs to) says why and shows the address. Returns
// at once; the message answers by itself, nothing waits for it. The message
// goes with context (parent when null).
bool openWithoutWaiting(QWidget* parent, const QUrl& url, QObject* context = nullptr);

// The messages: no browser took the address; the address is not one to open.
QString notOpenedText(const QUrl& url);
QString notOpenableText(const QString& address);
}
