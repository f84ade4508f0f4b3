#pragma once
// The screens' leave checks (may the program close, may the start panel come
// back) answer true at once when nothing runs; otherwise they open a question
// without waiting and answer false, and a "ready" signal follows a yes. This
// reads such a check as one answer: true when it said yes at once or its
// ready signal came after the question, false when the question was answered
// otherwise (or nothing was asked and it said no).
//
// The questions are answered by JxMessageBox's test seam, by a queued call.

#include "BoxAnswers.h"
#include "DrainQueued.h"
#include "JxMessageBox.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>

namespace answerlater {

template <typename Check, typename Sender, typename Signal>
bool leave(Check check, const Sender* sender, Signal ready, int timeoutMs = 30000)
{
    QSignalSpy spy(sender, ready);
    const int asked = BoxAnswers::history().size();
    if (check())
        return true;
    if (BoxAnswers::history().size() == asked)
        return false;
    drainQueued();
    if (BoxAnswers::history().last().answer != JxMessageBox::Yes)
        return spy.count() > 0;
    // A yes may still wait for running work to stop before it is ready.
    return QTest::qWaitFor([&spy] { return spy.count() > 0; }, timeoutMs);
}

} // namespace answerlater
