#pragma once
// The restore program and how its output moves the progress bar.

#include <QByteArray>
#include <QString>

namespace RestoreProgress {
// The bar after one piece of the program's output, given the bar now: each
// piece is judged alone and the bar never goes down.
int barAfter(const QByteArray& piece, int currentBar);
// The program beside the application.
QString programPath();
// The program's file name.
QString programName();
} // namespace RestoreProgress
