#pragma once
// The tests' stand-in for the user of JxMessageBox: answers queued with
// pushAnswer() are given by the next boxes without showing anything; every
// box asked for (and answered, by it or by a user) is recorded in history().
// In test mode (on in every test that links the widget framework, see
// FrameworkSeams.cpp) a box without a queued answer is not shown either and
// answers its escape button (as if closed), so no test can hang on a box.

#include "JxMessageBox.h"

#include <QList>

class BoxAnswers
{
public:
    static void pushAnswer(int button);
    static int pendingAnswers();
    static QList<JxMessageBox::Record> history();
    static void clearHistory();
    static void setTestMode(bool on);
};
