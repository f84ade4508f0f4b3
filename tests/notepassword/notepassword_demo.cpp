// Not a test: shows the notes password dialog over the locked-notes fixture,
// with the skin's pictures, for looking at it by hand (one note opened, an
// error shown).

#include "IosNote.h"
#include "JxResourceMgr.h"
#include "LockedNotesFixture.h"
#include "dlgNotePassword.h"
#include "frmRecoverReview.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

// Writes the fixture's database to a temporary folder, loads it, unlocks one note and shows the
// dialog over the result. The typed text and the error are put straight into the dialog's widgets,
// with no password attempt behind them. The first argument, if given, names the skin. The exit
// code is 1 when the database file cannot be opened for writing or loaded.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    JxResourceMgr::instance()->setCurrentSkin(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("default"));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("NoteStore.sqlite")));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(LockedNotesFixture::noteStore(1000));
    file.close();
    IosNote notes;
    if (notes.loadNote(file.fileName()) != IosNote::LoadOk)
        return 1;
    // kBeta opens "Codes" alone; "Bank" and "Diary" need kAlpha, so the dialog gets both open and
    // locked notes.
    notes.unlockWithPasswords({LockedNotesFixture::kBeta});

    frmRecoverReview screen;
    // The screen itself is never shown, so its style is applied here, before the movie and icons
    // are taken from it.
    screen.ensurePolished();
    // Declared after the notes and its parent screen, so it is destroyed before either.
    dlgNotePassword dlg(&screen);
    dlg.setWindowTitle(QStringLiteral("Velmor iOS Toolkit"));
    dlg.setLoadingMovie(screen.progressGif());
    dlg.setStateIcons(screen.itemIcons());
    dlg.setNote(&notes);
    dlg.setTipText(frmRecoverReview::tr("Please enter your <a href=\"%1\">encrypted notes' password</a> and click "
                                        "\"OK\" to unlock. Otherwise the encrypted notes cannot be scanned, and "
                                        "you cannot recover them.")
                       .arg(QStringLiteral("https://example.invalid/notes")));
    dlg.findChild<QLineEdit*>(QStringLiteral("ledCode"))->setText(QStringLiteral("typed"));
    dlg.findChild<QLabel*>(QStringLiteral("lblErrorInfo"))->setText(dlgNotePassword::tr("Passwords Incorrect, please try again."));
    dlg.adjustSize();
    dlg.move(40, 40);
    dlg.show();
    return app.exec();
}
