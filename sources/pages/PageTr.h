#pragma once
// Texts of the start screen's pages. They were translated under the screen's
// name (frmRecoverStartup) while every page lived in the screen's form; a
// page with a form of its own looks its texts up under its own name first
// and under the screen's name after, so translations made either way apply.
// The page forms are compiled with uic's -tr option naming these functions.

#include <QCoreApplication>
#include <QString>

namespace pagetr {
inline QString translate(const char* context, const char* text, const char* comment)
{
    const QString own = QCoreApplication::translate(context, text, comment);
    if (own != QLatin1String(text))
        return own;
    return QCoreApplication::translate("frmRecoverStartup", text, comment);
}
}  // namespace pagetr

// A text the pages share with the screen, under the screen's name.
inline QString screenTr(const char* text, const char* comment = nullptr, int n = -1)
{
    return QCoreApplication::translate("frmRecoverStartup", text, comment, n);
}

inline QString iTunesPageTr(const char* text, const char* comment)
{
    return pagetr::translate("ITunesPage", text, comment);
}

inline QString devicePageTr(const char* text, const char* comment)
{
    return pagetr::translate("DevicePageForm", text, comment);
}
