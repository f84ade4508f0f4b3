#pragma once
// Shared helpers of the device-source tests: a fresh simulation behind
// CDevice for each test (DeviceSimFixture.h), and lookups of the start
// screen's named widgets.

#include "DeviceSimFixture.h"
#include "frmRecoverStartup.h"

#include <QStackedWidget>
#include <QtTest>

inline QString devicePage(const frmRecoverStartup& screen)
{
    return screen.findChild<QStackedWidget*>(QStringLiteral("stackedFromiPhone"))->currentWidget()->objectName();
}

// The start screen's own widget of that name, never one of the embedded
// backup page's form (which has names of its own).
template <typename T>
T* child(const frmRecoverStartup& screen, const char* name)
{
    for (T* w : screen.findChildren<T*>(QLatin1String(name))) {
        bool embedded = false;
        for (QObject* p = w->parent(); p && p != &screen; p = p->parent())
            embedded = embedded || p->inherits("FrmBackupRestore");
        if (!embedded)
            return w;
    }
    qFatal("no widget %s", name);
    return nullptr;
}
