#pragma once
// Everything queued on the interface thread so far has run (a queued call
// posted now runs after them), without waiting a fixed time: what has not
// happened by then was not set off by what the test did before.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>

inline bool drainQueued(int timeoutMs = 60000)
{
    bool reached = false;
    QMetaObject::invokeMethod(qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, timeoutMs);
}
