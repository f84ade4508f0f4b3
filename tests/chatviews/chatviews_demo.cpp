// Shows the two conversation views for looking at them by hand (not a test):
// above, a message thread and a WhatsApp chat collected from a backup written
// by the record fixture; below, a deleted thread and a group chat with every
// kind of message. Usage: chatviews_demo [seconds before quitting [end|top [skin]]]
#include "DataTypeId.h"
#include "SmsDetailWdg.h"
#include "WhatsappDetailWdg.h"

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "JxResourceMgr.h"
#include "RecordFixture.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Paints a diagonal gradient with a white circle outline and saves it; the image format follows
// from the file name's suffix. For 640 x 420 the circle has its centre at (426, 140) and a radius
// of 70. The path comes back so that the call can sit inside setFilePath() or setMedia().
QString writePhoto(const QString& path, const QSize& size, const QColor& a, const QColor& b)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QPoint(size.width() * 2 / 3, size.height() / 3), size.height() / 6, size.height() / 6);
    p.end();
    img.save(path);
    return path;
}

// Adds seconds to 10:00 instead of filling in the minute field, so minutes above 59 roll over into
// the next hour.
QDateTime at(int minute)
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0)).addSecs(minute * 60);
}

// Builds the deleted thread by hand. The caller receives a plain pointer and must own it; main()
// puts it into a unique_ptr. The folder passed in has to be one of the view's media folders, since
// the photo is written there.
VqSMSChatGroup* richThread(const QString& scan)
{
    auto* g = new VqSMSChatGroup;
    g->setDeleted(true);
    g->setAddrName(QStringLiteral("+4915111"), QStringLiteral("Ann Keller"));
    g->setAddrName(QStringLiteral("+4915222"), QStringLiteral("Bob"));
    // The returned pointer stays usable after addChat(), which lets the callers below add pieces,
    // a subject or a state to a message already in the group.
    auto msg = [&](int minute, bool fromMe, bool sms, const QString& addr, const QString& text) {
        auto* c = new VqSMSChat;
        c->setMsgDate(at(minute));
        c->setFromMe(fromMe);
        c->setNormalSMS(sms);
        c->setAddr(addr);
        c->setContent(text);
        g->addChat(c);
        return c;
    };
    msg(0, false, true, QStringLiteral("+4915111"),
        QStringLiteral("Are we still meeting at the station tomorrow? The train leaves at 8:15 and I would rather "
                       "not run for it like last time."));
    msg(0, true, true, QString(), QStringLiteral("Yes, see you there \U0001F44D"));
    // Both the minute and the service change here, which is when the thread view puts in a new
    // header row.
    msg(2, false, false, QStringLiteral("+4915222"),
        QStringLiteral(u"\u0645\u0631\u062d\u0628\u0627 \u0643\u064a\u0641 \u062d\u0627\u0644\u0643\u061f"));
    VqSMSChat* mms = msg(3, false, false, QStringLiteral("+4915111"), QString());
    mms->setSubject(QStringLiteral("Last summer"));
    // The piece carries no bytes of its own, only the file path set next, so the view has to read
    // the picture from the folder.
    auto* photo = new VqSMSPiece(QStringLiteral("image/jpeg"), QByteArray(), QStringLiteral("IMG_0042.JPG"));
    photo->setFilePath(writePhoto(scan + QStringLiteral("/IMG_0042.JPG"), QSize(640, 420), QColor(30, 110, 200),
                                  QColor(250, 170, 60)));
    mms->addPiece(photo);
    mms->addPiece(new VqSMSPiece(QStringLiteral("audio/amr"), QByteArray(), QStringLiteral("Voice message.amr")));
    VqSMSChat* event = msg(4, false, false, QStringLiteral("+4915222"), QString());
    event->setItemType(VqSMSChat::MemberLeft);
    VqSMSChat* failed = msg(5, true, false, QString(), QStringLiteral("This one never left the phone."));
    failed->setSentDone(false);
    return g;
}

// The WhatsApp counterpart of richThread(): one message per kind, with the same rule that the
// caller owns the result. Messages without a member name get no sender line.
VqWhatsappChat* richChat(const QString& scan)
{
    auto* c = new VqWhatsappChat;
    auto msg = [&](int minute, bool fromMe, int type, const QString& text, const QString& member = QString()) {
        auto* m = new VqWhatsappMsg;
        m->setMsgDate(at(minute));
        m->setFromMe(fromMe);
        m->setType(type);
        m->setContent(text);
        m->setMember(member);
        c->addMessage(m);
        return m;
    };
    msg(0, false, VqWhatsappMsg::System, QStringLiteral("Carol created the group \"Climbing\""));
    msg(1, false, VqWhatsappMsg::Text, QStringLiteral("Saturday at the north wall? Weather looks good."),
        QStringLiteral("Carol"));
    msg(1, true, VqWhatsappMsg::Text, QStringLiteral("I'm in \U0001F9D7"))->setBroadcast(true);
    VqWhatsappMsg* photo = msg(2, false, VqWhatsappMsg::Image, QStringLiteral("Summit"), QStringLiteral("Dave"));
    photo->setMedia(writePhoto(scan + QStringLiteral("/summit.jpg"), QSize(800, 600), QColor(20, 60, 40),
                               QColor(160, 220, 250)));
    msg(3, true, VqWhatsappMsg::Document, QStringLiteral("route-topo.pdf"));
    msg(4, false, VqWhatsappMsg::Location, QStringLiteral("Parking"), QStringLiteral("Carol"));
    msg(5, true, VqWhatsappMsg::Text, QStringLiteral("Rope is packed."))->setSentDone(false);
    return c;
}

// Puts a caption over a view. The stretch of 1 gives the view the spare height, and the layout
// makes both widgets children of the box, so they are deleted with it.
QWidget* titled(const QString& title, QWidget* view)
{
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(new QLabel(title));
    l->addWidget(view, 1);
    return box;
}

} // namespace

// Writes a backup, collects it into the store, picks one conversation of each kind and shows these
// beside two handmade ones. It returns 1 as soon as the folder, the backup or the collection
// fails, before a window appears.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    JxResourceMgr::instance()->setCurrentSkin(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("default"));
    // Declared ahead of the backup, the store and the window, so it is destroyed after them and
    // the files stay in place while a view may still read them.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    BackupFixture::Options o;
    o.udid = QStringLiteral("chats-demo-0001");
    o.productVersion = QStringLiteral("17.2");
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    const BackupFixture::Result written = BackupFixture::write(dir.filePath(QStringLiteral("backups")), o);
    if (!written.ok)
        return 1;
    CiTunesBackup backup;
    if (!backup.parseFromPath(written.path))
        return 1;
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    if (!backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(6), CiTunesBackup::cloudTypeOf(11)}, true))
        return 1;
    // The handmade conversations have their pictures in the working folder, the collected ones may
    // have theirs in the backup itself; the views get both folders.
    const QStringList roots{work, written.path};

    // The collected thread with attachments and the chat with the most messages.
    VqSMSChatGroup* thread = nullptr;
    if (VqData* d = store.getVqData(DT_Message)) {
        // The search does not stop at a match, so the last thread with an attachment wins. Entries
        // of another type fail the cast and are passed over.
        for (int i = 0; i < d->count(0); ++i)
            if (auto* item = dynamic_cast<VqSMSItem*>(d->at(i, true)))
                for (VqSMSChat* c : item->detailContent()->chats())
                    if (!c->pieces().isEmpty())
                        thread = item->detailContent();
    }
    VqWhatsappChat* chat = nullptr;
    if (VqData* d = store.getVqData(DT_WhatsApp)) {
        // Only a strictly larger count replaces the choice, so of two chats with equally many
        // messages the first is kept.
        for (int i = 0; i < d->count(0); ++i)
            if (auto* item = dynamic_cast<VqWhatsappItem*>(d->at(i, true)))
                if (!chat || item->detailContent()->messages().size() > chat->messages().size())
                    chat = item->detailContent();
    }

    // Both owners are declared before the window. Locals are destroyed in reverse order, so the
    // views go first and never outlive the conversations they were given.
    std::unique_ptr<VqSMSChatGroup> rich(richThread(work));
    std::unique_ptr<VqWhatsappChat> richWa(richChat(work));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Conversation views"));
    auto* grid = new QGridLayout(&window);
    auto* sms1 = new SmsDetailWdg;
    sms1->setMediaFolders(roots);
    sms1->setChatGroup(thread);
    auto* wa1 = new WhatsappDetailWdg;
    wa1->setMediaFolders(roots);
    wa1->setChat(chat, false);
    auto* sms2 = new SmsDetailWdg;
    sms2->setMediaFolders(roots);
    sms2->setChatGroup(rich.get());
    auto* wa2 = new WhatsappDetailWdg;
    wa2->setMediaFolders(roots);
    // The true asks the view to close media files to other users again after reading, as for a
    // direct device scan; the collected chat above passes false.
    wa2->setChat(richWa.get(), true);
    grid->addWidget(titled(QStringLiteral("Messages collected from the fixture backup"), sms1), 0, 0);
    grid->addWidget(titled(QStringLiteral("WhatsApp collected from the fixture backup"), wa1), 0, 1);
    grid->addWidget(titled(QStringLiteral("A deleted group thread"), sms2), 1, 0);
    grid->addWidget(titled(QStringLiteral("A WhatsApp group (direct scan media)"), wa2), 1, 1);
    window.resize(1240, 860);
    window.move(20, 20);
    window.show();
    // Text that is no number counts as 0 and quits as soon as the event loop runs. Without the
    // argument the window stays until it is closed.
    if (argc > 1)
        QTimer::singleShot(atoi(argv[1]) * 1000, &app, &QApplication::quit);
    // "end": the views scrolled to their last messages.
    if (argc > 2 && qstrcmp(argv[2], "end") == 0) {
        // The delay gives the views time to lay out their rows. With a quitting time of 1 second
        // the program ends at 1000 ms, before this fires. The window as context cancels the call
        // if it is gone by then.
        QTimer::singleShot(1500, &window, [=] {
            for (QListView* v : {sms1->listView(), wa1->listView(), sms2->listView(), wa2->listView()})
                v->scrollToBottom();
        });
    }
    return app.exec();
}
