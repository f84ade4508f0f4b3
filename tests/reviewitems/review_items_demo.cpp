// Not a test: shows the review screen on a backup folder with one kind
// selected, for looking at the item views by hand (under Xvfb, say).
// Usage: review_items_demo <backup folder> <kind 0..19> [search text]
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: review_items_demo <backup folder> <kind> [search text]\n");
        return 2;
    }
    FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI));
    const int kind = atoi(argv[2]);
    const QString search = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    frmRecoverReview screen;
    screen.resize(1240, 860);
    screen.move(0, 0);
    screen.show();
    screen.setBackupPathSource(QString::fromLocal8Bit(argv[1]), false, {});
    if (!leaveanswer::start(&screen))
        return 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!screen.isLoadingFinished())
            return;
        poll.stop();
        screen.findChild<QTreeWidget*>(QStringLiteral("treeList"))->setCurrentItem(screen.categoryItem(kind));
        if (!search.isEmpty())
            screen.findChild<QLineEdit*>(QStringLiteral("editSearch"))->setText(search);
        std::printf("shown\n");
        std::fflush(stdout);
    });
    poll.start(100);
    return app.exec();
}
