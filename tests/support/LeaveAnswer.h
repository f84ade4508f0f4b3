#pragma once
// The review's answers read the way the main window gets them: its go-home
// and exit questions open without waiting and say yes later by a signal, and
// a backup starts its review once it was opened (and its password answered).
// Each helper turns that back into one answer for a test, waiting (from the
// event loop, generously) only for the event that ends the question.

#include "frmRecoverReview.h"

#include <QSignalSpy>
#include <QTest>

namespace leaveanswer {

constexpr int kTimeoutMs = 60000;

// confirmGoHome(): true when it answered true at once or sgReadyToGoHome
// came; false when the question ended without it (No, or nothing to do).
inline bool goHome(frmRecoverReview* review, int timeoutMs = kTimeoutMs)
{
    QSignalSpy ready(review, &frmRecoverReview::sgReadyToGoHome);
    if (review->confirmGoHome())
        return true;
    if (!QTest::qWaitFor([&] { return !ready.isEmpty() || !review->isAskingToLeave(); }, timeoutMs))
        return false;
    return !ready.isEmpty();
}

// confirmExit(): true when it answered true at once, or when sgReadyToClose
// came and the close it asks for is then agreed (as the main window's
// second close gets it).
inline bool exit(frmRecoverReview* review, int timeoutMs = kTimeoutMs)
{
    QSignalSpy ready(review, &frmRecoverReview::sgReadyToClose);
    if (review->confirmExit())
        return true;
    if (!QTest::qWaitFor([&] { return !ready.isEmpty() || !review->isAskingToLeave(); }, timeoutMs))
        return false;
    return !ready.isEmpty() && review->confirmExit();
}

// startReview(): true when the review started at once, or once the source
// was opened in the background (and its asked password answered) and the
// review started.
inline bool start(frmRecoverReview* review, int timeoutMs = kTimeoutMs)
{
    QSignalSpy answered(review, &frmRecoverReview::sgStartAnswered);
    if (review->startReview())
        return true;
    if (!review->isAskingPassword())
        return false;
    if (!QTest::qWaitFor([&] { return !answered.isEmpty(); }, timeoutMs))
        return false;
    return answered.first().first().toBool();
}

// A start the main window asked for (a backup, a device's backup, an
// iCloud download): true once it was answered, the backup opened in the
// background (and its password answered) or refused.
inline bool startAnswered(frmRecoverReview* review, int timeoutMs = kTimeoutMs)
{
    return QTest::qWaitFor([review] { return !review->isAskingPassword(); }, timeoutMs);
}

} // namespace leaveanswer
