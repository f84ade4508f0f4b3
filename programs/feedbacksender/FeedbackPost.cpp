#include "FeedbackPost.h"

namespace feedbacksender {

int sendFeedbackFile(const QString&, QString* message)
{
    if (message)
        *message = QStringLiteral("not built yet");
    return BadFile;
}

} // namespace feedbacksender
