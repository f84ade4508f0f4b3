#pragma once
// Opens a web page (or a mail address) in the desktop's browser. Where none
// answers (a desktop without a browser, a bare window manager, an opener
// that fails), or the address cannot be opened at all, the user is told so
// and given the address as selectable text; a link never does nothing
// without a word.

#include <QString>

#include <functional>

class QObject;
class QUrl;
class QWidget;

namespace JxLinkOpener {
// How an address is handed to the desktop; true when it was taken.
using Opener = std::function<bool(const QUrl&)>;
// Replaces the desktop's opener (JxDesktopOpener: xdg-open, judged by how it
// ends), for example in tests; an empty function puts the desktop's back.
void setOpener(Opener opener);

// http or https with a host, or mailto with an address: the only kinds of
// link handed to the desktop (never files, scripts or other handlers).
bool isOpenable(const QUrl& url);

// Opens url; false when it was not opened, and then a message over parent
// (the window the link belongs to) says why and shows the address. Returns
// at once; the message answers by itself, nothing waits for it. The message
// goes with context (parent when null). The desktop's opener is judged once
// it has ended: true means handed over, and a failure found then is told the
// same way (unless context is gone by then).
bool openWithoutWaiting(QWidget* parent, const QUrl& url, QObject* context = nullptr);

// The messages: no browser took the address; the opener program (its name)
// failed, how in words; the address is not one to open.
QString notOpenedText(const QUrl& url);
QString openerFailedText(const QUrl& url, const QString& program, const QString& how);
QString notOpenableText(const QString& address);
}
