// Not a test: the feedback form over the program's window at its default
// size, for looking at it by hand (under Xvfb, say). Saves PNGs of the whole
// screen into <out>: the filled form, the attachments that cannot be sent
// named at Submit, and the question after a send to a server that is down
// (the real sender against a loopback port nobody listens on). Everything it
// writes goes below a temporary folder.
// Usage: feedback_demo <out folder> [skin]
#include "DlgFeedback.h"
#include "Framework.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "MainWindowBase.h"
#include "../support/DemoWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void answerOpenBox(int button)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<JxMessageBox*>(w))
            if (box->isVisible())
                if (auto* b = box->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::StandardButton(button)))
                    b->click();
}

} // namespace

using demo::shoot;

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QString skin;
    const QString out = demo::begin(home, "feedback_demo", KAL_SOURCE_RESOURCES, argc, argv, &skin);
    if (out.isEmpty())
        return 2;

    // A loopback port bound but never listening: the send fails at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    JxProductInfo::instance()->setExtendParam("feedbackUrl", QString(),
                                              QStringLiteral("http://127.0.0.1:%1/feedback").arg(ntohs(addr.sin_port)));

    const QString shot = home.filePath("screen shot.png");
    const QString gone = home.filePath("scan-log.txt");
    for (const QString& p : {shot, gone}) {
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write("data");
    }

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.move(0, 0);
    window.show();
    std::printf("window %dx%d\n", window.width(), window.height());
    DlgFeedback* dlg = nullptr;

    QList<std::function<void()>> steps;
    steps << [&] {
        dlg = new DlgFeedback(&window);
        dlg->buildRatingStars();
        dlg->open();
        dlg->move(window.geometry().center() - QPoint(dlg->width() / 2, dlg->height() / 2));
        dlg->findChild<QLineEdit*>("leFeedbackEmail")->setText("user@example.org");
        dlg->findChild<QTextEdit*>("txtFeedbackContentsEdit")->setPlainText("The scan stopped at 40 %.");
        dlg->addAttachments({shot, gone});
        QFile::remove(gone);
    } << [] {} << [&] { shoot(out + "/feedback-form-" + skin + ".png"); }
          << [&] { dlg->findChild<QPushButton*>("btnSubmit")->click(); }
          << [] {} << [&] { shoot(out + "/feedback-left-out-" + skin + ".png"); }
          << [] { answerOpenBox(QDialogButtonBox::Ok); }
          << [] {} << [] {} << [] {} << [&] { shoot(out + "/feedback-failed-" + skin + ".png"); }
          << [] { answerOpenBox(QDialogButtonBox::Cancel); };
    const int rc = demo::runSteps(steps, 400);
    ::close(fd);
    return rc;
}
