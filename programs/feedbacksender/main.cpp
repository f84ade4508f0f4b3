/*
 * Passes its single argument to sendFeedbackFile, prints any message to stderr and returns the
 * code as exit status; a wrong argument count ends in BadFile with nothing sent.
 */
#include "FeedbackPost.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kalderon-feedback-sender <feedback file>\n");
        return feedbacksender::BadFile;
    }
    QString message;
    const int code = feedbacksender::sendFeedbackFile(args.at(1), &message);
    if (!message.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(message));
    return code;
}
