// Not a test: the feedback form over the program's window at its default
// size, for looking at it by hand (under Xvfb, say). Saves PNGs of the whole
// screen into <out>: the filled form, the attachments that cannot be sent
// named at Submit, and the question after a send to a server that is down
// (the real sender against a loopback port nobody listens on), the thanks
// after the retry went (to a loopback server), the attach-file chooser, a
// file with a long name attached, an
// edition without an address, a menu link and the recommendation's
// download with no browser, the affiliate offer's title, the skins menu and
// a message box with the caller's own captions. Everything it writes goes
// below a temporary folder.
// Usage: feedback_demo <out folder> [skin]
#include "DlgFeedback.h"
#include "Framework.h"
#include "JxLinkOpener.h"
#include "JxMessageBox.h"
#include "JxRecommend.h"
#include "LoopbackHttpServer.h"
#include "UICommonUtils.h"
#include "dlgRecommend.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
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

void closeTopLevel(const char* objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(objectName))
            w->close();
}

void centre(QWidget* w, const QWidget& over)
{
    w->move(over.geometry().center() - QPoint(w->width() / 2, w->height() / 2));
}

QAction* menuAction(QMenu* menu, const char* name)
{
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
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
    const QString longName = home.filePath("screenshot of the crash in the review after choosing every kind of data "
                                           "and scrolling down to the end of the list.png");
    for (const QString& p : {shot, gone, longName}) {
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write("data");
    }

    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/feedback"), QByteArray("ok"));
    JxProductInfo::instance()->setExtendParam("supportUrl", QString(), QStringLiteral("https://support.example.com/contact"));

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
          // The server answers now: Try again goes, and says so.
          << [&] {
                 JxProductInfo::instance()->setExtendParam("feedbackUrl", QString(), server.url("/feedback"));
                 answerOpenBox(QDialogButtonBox::Ok);
             }
          << [] {} << [] {} << [] {} << [] {} << [&] { shoot(out + "/feedback-sent-after-retry-" + skin + ".png"); }
          << [] { answerOpenBox(QDialogButtonBox::Ok); }
          // The attach-file chooser: the program's framed one.
          << [&] {
                 dlg = new DlgFeedback(&window);
                 dlg->buildRatingStars();
                 dlg->open();
                 centre(dlg, window);
                 dlg->findChild<QLabel*>("lblAddAttach")->linkActivated("#attach");
             }
          << [] {} << [&] { shoot(out + "/feedback-attach-chooser-" + skin + ".png"); }
          << [] { closeTopLevel("JxFileChooser"); }
          // A file with a long name: the dialog keeps its width.
          << [&] {
                 std::printf("feedback width before attaching: %d\n", dlg->width());
                 dlg->addAttachments({longName});
             }
          << [] {} << [&] {
                 std::printf("feedback width after attaching: %d\n", dlg->width());
                 shoot(out + "/feedback-long-attachment-" + skin + ".png");
             }
          // An edition without an address: what to do instead.
          << [&] {
                 JxProductInfo::instance()->setExtendParam("feedbackUrl", QString(), QString());
                 dlg->findChild<QLineEdit*>("leFeedbackEmail")->setText("user@example.org");
                 dlg->findChild<QTextEdit*>("txtFeedbackContentsEdit")->setPlainText("The scan stopped at 40 %.");
                 dlg->findChild<QPushButton*>("btnSubmit")->click();
             }
          << [] {} << [&] { shoot(out + "/feedback-no-address-" + skin + ".png"); }
          << [&] {
                 answerOpenBox(QDialogButtonBox::Ok);
                 dlg->close();
             }
          // A menu link where no browser answers.
          << [&] {
                 JxLinkOpener::setOpener([](const QUrl&) { return false; });
                 window.titleTool()->findChild<QToolButton*>("btnDropdown")->click();
             }
          << [&] { shoot(out + "/menu-open-" + skin + ".png"); }
          << [&] {
                 if (QAction* a = menuAction(window.dropdownMenu(), "actionSupport"))
                     a->trigger();
                 window.dropdownMenu()->hide();
             }
          << [] {} << [&] { shoot(out + "/menu-link-no-browser-" + skin + ".png"); }
          << [] { answerOpenBox(QDialogButtonBox::Ok); }
          // The skins menu with the skins' names.
          // (shown inside the pictured area: the menu itself opens at the window's right edge)
          << [&] { window.skinsMenu()->popup(window.mapToGlobal(QPoint(760, 60))); }
          << [] {} << [&] { shoot(out + "/menu-skins-" + skin + ".png"); }
          << [&] {
                 window.skinsMenu()->hide();
                 window.dropdownMenu()->hide();
             }
          // The affiliate offer after a recovery, its title as markup in the file.
          << [&] {
                 JxProductInfo::instance()->setValue("affiliate", "1");
                 JxRecommend::instance()->loadXml(
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><recommend><id>pt</id><info lang=\"en\">"
                     "<title>&lt;b&gt;Try&lt;/b&gt; Phone Transfer</title><tips>Move contacts, messages and photos "
                     "to a new phone.</tips><tips>Back up what you choose, in one click.</tips>"
                     "<link>https://www.example.com/phone-transfer</link></info></recommend>");
                 auto* offer = new dlgRecommend(&window);
                 offer->setAttribute(Qt::WA_DeleteOnClose);
                 offer->setObjectName("dlgRecommend");
                 offer->setWindowTitle(JxProductInfo::instance()->productName());
                 offer->ensurePolished();
                 offer->buildContent();
                 offer->open();
                 offer->adjustSize();
                 centre(offer, window);
             }
          << [] {} << [&] { shoot(out + "/recommend-affiliate-title-" + skin + ".png"); }
          << [&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* offer = qobject_cast<dlgRecommend*>(w))
                         if (auto* b = offer->findChild<QToolButton*>("btnDownload"))
                             b->click();
             }
          << [] {} << [&] { shoot(out + "/recommend-download-no-browser-" + skin + ".png"); }
          << [] { answerOpenBox(QDialogButtonBox::Ok); }
          // A box with the caller's own captions and selectable text.
          << [&] {
                 UICommonUtils::messageBox(&window,
                                           "The backup was saved to /home/ann/Kalderon/Backups/iPhone 2026-12-16.data. "
                                           "You can select this text to copy the path.",
                                           JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok,
                                           "Open the folder", "Not now", &window, nullptr);
             }
          << [] {} << [&] { shoot(out + "/appmessagebox-captions-" + skin + ".png"); }
          << [] { answerOpenBox(QDialogButtonBox::Cancel); };
    const int rc = demo::runSteps(steps, 400);
    ::close(fd);
    return rc;
}
