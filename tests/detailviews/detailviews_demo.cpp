// Not a test: shows the contact card and the note page with records a scan
// collects from a fixture backup (plus a note made of text and pictures),
// under the program's skin, for looking at them by hand.
// Usage: detailviews_demo [skin] [grab.png] [milliseconds] [contact name];
// with a file name the window is also saved there. Closes itself after the
// given time (4 s).
#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "DataTypeId.h"
#include "RecordFixture.h"
#include "detail/CContactFrame.h"
#include "detail/frmDetailNote.h"

#include <JxResourceMgr.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Returns the first row whose column 0 equals name exactly, case included. A null d ends the loop
// at once and gives nullptr, so callers can pass a failed lookup straight in and test only the
// result.
VqAbstractItem* findRow(VqData* d, const QString& name)
{
    for (int i = 0; d && i < d->allCount(0); ++i)
        if (VqAbstractItem* it = d->at(i, false); it && it->value(0) == name)
            return it;
    return nullptr;
}

// The gradient runs from corner to corner and covers the whole image, so none of the uninitialised
// pixels of a new QImage remain.
QImage picture(int w, int h, QColor a, QColor b)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    return img;
}

// The box becomes the view's parent and so its owner, which is why main never deletes the views.
// Stretch 1 gives spare height to the view, not the caption.
QWidget* column(QWidget* parent, const QString& caption, QWidget* view)
{
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(new QLabel(caption, box));
    view->setParent(box);
    l->addWidget(view, 1);
    return box;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString skin = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("default");
    const QString grabFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Set before any widget is built, so that the views are created under the chosen skin.
    JxResourceMgr::instance()->setCurrentSkin(skin);

    // Declared before backup and store, so it is destroyed after them, and the backup and work
    // folders exist for the whole run.
    QTemporaryDir dir;
    BackupFixture::Options o;
    o.udid = QStringLiteral("detail-demo");
    o.productVersion = QStringLiteral("17.2");
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    const BackupFixture::Result written = BackupFixture::write(dir.filePath(QStringLiteral("backups")), o);
    CiTunesBackup backup;
    if (!written.ok || !backup.parseFromPath(written.path))
        return 1;
    backup.setTmpPathForRecovery(dir.filePath(QStringLiteral("work")));
    VqBackup store;
    QSet<int> kinds;
    // The scan is given what cloudTypeOf returns, not these numbers themselves. Contacts and notes
    // must both be among the results, or the lookups below fail.
    for (int kind : {8, 13, 14})
        kinds << CiTunesBackup::cloudTypeOf(kind);
    if (!backup.collectDatas(&store, nullptr, kinds, true))
        return 1;
    auto* contacts = dynamic_cast<VqContactData*>(store.getVqData(DT_Contact));
    auto* john = dynamic_cast<VqContactItem*>(findRow(contacts, argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("John Appleseed")));
    VqAbstractItem* shopping = findRow(store.getVqData(DT_Note), QStringLiteral("Shopping"));
    VqAbstractItem* secret = findRow(store.getVqData(DT_Note), QStringLiteral("Secret"));
    // One check covers every lookup above, since dynamic_cast and findRow both pass null through.
    // It ends the program before a window is opened.
    if (!contacts || !john || !shopping || !secret)
        return 1;

    // A note made of pieces, as newer notes with drawings and photos are.
    VqNoteItem trip({QStringLiteral("Trip to Kyoto 京都 ✈️")});
    // Pieces are added in call order. Type 0 carries text and type 1 a picture, with the other
    // member left empty.
    auto add = [&trip](int type, const QString& text, const QImage& img) {
        auto* p = new VqNoteItem::NotePiece;
        p->type = type;
        p->text = text;
        p->picture = img;
        trip.addNotePiece(p);
    };
    add(0, QStringLiteral("Day one: temples and a long walk along the river, then dinner near the station."), {});
    // Wider than the whole 1260 pixel window, while the last picture is only 80 pixels wide, so
    // both extremes can be seen.
    add(1, {}, picture(1600, 900, QColor("#f7b267"), QColor("#4f6d7a")));
    // Mixes right-to-left Hebrew with Latin text, digits and an emoji in one paragraph.
    add(0, QString::fromUtf8("מלון ליד התחנה — 🏨 check-in 15:00"), {});
    add(1, {}, picture(80, 60, QColor("#2a9d8f"), QColor("#e9c46a")));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Detail views"));
    auto* row = new QHBoxLayout(&window);
    auto* card = new CContactFrame;
    auto* note = new frmDetailNote;
    auto* locked = new frmDetailNote;
    auto* pieces = new frmDetailNote;
    // The stretch factors 3, 2, 2 and 3 share the width in tenths, as far as the minimum sizes
    // allow.
    row->addWidget(column(&window, QStringLiteral("Contact (scan)"), card), 3);
    row->addWidget(column(&window, QStringLiteral("Note (scan)"), note), 2);
    row->addWidget(column(&window, QStringLiteral("Locked note (scan)"), locked), 2);
    row->addWidget(column(&window, QStringLiteral("Note with pictures"), pieces), 3);
    window.resize(1260, 600);
    window.show();

    card->clear();
    card->setContact(john, contacts->getContactReader());
    note->setLocked(shopping->flag(ItemLocked));
    note->setTitle(shopping->value(0));
    note->setNote(shopping->value(4), nullptr);
    locked->setLocked(secret->flag(ItemLocked));
    locked->setTitle(secret->value(0));
    locked->setNote(secret->value(4), nullptr);
    pieces->setLocked(false);
    pieces->setTitle(trip.value(0));
    // A note made of pieces passes its list and no text, the reverse of the scanned notes. trip
    // lives until main returns, so the list outlasts the event loop.
    pieces->setNote(QString(), trip.notePieces());

    // The delay lets the event loop lay out and paint the window first. Capturing by reference
    // works because the locals outlive exec(). The closing time has to be longer than 1500 ms for
    // the picture to be saved: with 1000 the program quits first.
    QTimer::singleShot(1500, [&] {
        if (!grabFile.isEmpty())
            window.grab().save(grabFile);
    });
    QTimer::singleShot(argc > 3 ? atoi(argv[3]) : 4000, &app, &QApplication::quit);
    return app.exec();
}
