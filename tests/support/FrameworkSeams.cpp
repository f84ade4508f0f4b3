// Linked into every test program that uses the widget framework: message
// boxes and file choosers never wait for a user (an unanswered box answers
// its escape button, a chooser "cancelled"), and helper programs are recorded
// instead of started. The shipped program never switches these on.

#include "BoxAnswers.h"
#include "JxFileDialog.h"
#include "ProgramLauncher.h"

namespace {

struct FrameworkSeams {
    FrameworkSeams()
    {
        BoxAnswers::setTestMode(true);
        JxFileDialog::setTestMode(true);
        ProgramLauncher::setTestMode(true);
    }
};

FrameworkSeams g_frameworkSeams;

} // namespace
