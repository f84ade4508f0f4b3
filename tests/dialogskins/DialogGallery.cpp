/*
 * Supplies the widgets that the skin test and the screenshot program look at, as a list of named
 * recipes rather than finished dialogs. Nothing is built until a caller runs an entry's make with
 * its host window; the caller then shows the widget and deletes it. The recipes capture nothing,
 * so the list can be copied freely and each run gives a fresh widget. The test stores a position
 * in the list and builds the list again to use it, so each call must give the same entries in the
 * same order.
 */
#include "DialogGallery.h"

#include "DlgFeedback.h"
#include "DlgGoBack.h"
#include "DlgStartRecover.h"
#include "DlgiTunesBacupPassword.h"
#include "JxMessageBox.h"
#include "dlgDisconnect.h"
#include "dlgInject.h"
#include "dlgNotePassword.h"
#include "dlgPreference.h"
#include "dlgRecommend.h"
#include "dlgRecoverProgress.h"
#include "dlgRestoreTypesOverflow.h"
#include "frmHowto.h"
#include "frmRecoverReview.h"

#include <QCoreApplication>

namespace {
// Sets up a message box without showing it, so that it can be handled like the other entries.
QWidget* messageBox(QWidget* host, int icon, const QString& text, int buttons)
{
    auto* box = new JxMessageBox(host);
    box->setMsgTitle(QStringLiteral("Velmor iOS Toolkit"));
    box->setLabelInfo(text);
    box->setIcon(icon);
    box->setButtons(buttons);
    // The default follows the button set: Yes | No contains Yes, so Yes is chosen, while a box
    // with just Ok falls through to Ok.
    box->setDefaultButton(buttons & JxMessageBox::Yes ? JxMessageBox::Yes : JxMessageBox::Ok);
    return box;
}
} // namespace

// The name becomes part of a test row, as in "default/goback", and of a picture's file name, as in
// "default_goback.png". Keep it unique and usable in a path.
QVector<GalleryDialog> galleryDialogs()
{
    QVector<GalleryDialog> list;
    // The last field is the object name the test searches for among the dialog's labels. A name
    // that matches no label fails the test, whereas an empty one skips the picture check.
    list.append({QStringLiteral("goback"), [](QWidget* host) -> QWidget* {
                     auto* dlg = new DlgGoBack(host);
                     dlg->setWindowTitle(QStringLiteral("Velmor iOS Toolkit"));
                     return dlg;
                 },
                 QStringLiteral("lblGoBackPix")});
    list.append({QStringLiteral("damagedbackup"), [](QWidget* host) {
                     return messageBox(host, JxMessageBox::iconInformation,
                                       frmRecoverReview::tr("The iTunes backup file is damaged and cannot be decrypted."),
                                       JxMessageBox::Ok);
                 },
                 QStringLiteral("labelIcon")});
    list.append({QStringLiteral("stopscan"), [](QWidget* host) {
                     return messageBox(host, JxMessageBox::iconQuestion,
                                       frmRecoverReview::tr("Would you like to go to the main interface? The scanning will "
                                                            "stop and scanning results will not be saved."),
                                       JxMessageBox::Yes | JxMessageBox::No);
                 },
                 QStringLiteral("labelIcon")});
    // This text is not passed through tr(), so it reads the same in every language; the line
    // breaks are part of it.
    list.append({QStringLiteral("warning"), [](QWidget* host) {
                     return messageBox(host, JxMessageBox::iconWarning,
                                       QStringLiteral("Exit scanning mode failed\nPlease try to:\nHold Home and Power "
                                                      "button at the same time till the Apple logo appears."),
                                       JxMessageBox::Ok);
                 },
                 QStringLiteral("labelIcon")});
    list.append({QStringLiteral("exitscanning"), [](QWidget* host) -> QWidget* {
                     auto* howto = new frmHowto(host);
                     howto->setScanMode(true);
                     return howto;
                 },
                 QString()});
    // The stars are built here because the callers do no more than show the widget.
    list.append({QStringLiteral("feedback"), [](QWidget* host) -> QWidget* {
                     auto* dlg = new DlgFeedback(host);
                     dlg->buildRatingStars();
                     return dlg;
                 },
                 QStringLiteral("lblFeedbackPix")});
    list.append({QStringLiteral("preferences"), [](QWidget* host) -> QWidget* { return new dlgPreference(host); },
                 QString()});
    list.append({QStringLiteral("outputfolder"), [](QWidget* host) -> QWidget* {
                     return new DlgStartRecover(host, DlgStartRecover::ModeRecover);
                 },
                 QString()});
    // The dialogs that already had their own skin rules keep their look in
    // the drawn frame.
    list.append({QStringLiteral("backuppassword"),
                 [](QWidget* host) -> QWidget* { return new DlgiTunesBacupPassword(host); },
                 QStringLiteral("lblItunesPasswordPix")});
    list.append({QStringLiteral("notepassword"), [](QWidget* host) -> QWidget* { return new dlgNotePassword(host); },
                 QString()});
    list.append({QStringLiteral("recoverprogress"),
                 [](QWidget* host) -> QWidget* { return new dlgRecoverProgress(host); }, QString()});
    list.append({QStringLiteral("recommend"), [](QWidget* host) -> QWidget* { return new dlgRecommend(host); },
                 QString()});
    list.append({QStringLiteral("restoretypes"),
                 [](QWidget* host) -> QWidget* { return new dlgRestoreTypesOverflow(host); },
                 QStringLiteral("labelicon")});
    // The step is set before progress is reported. This entry and the next use the same class and
    // differ just in the progress arguments, (1, 40) and (2, 100), so that both states are seen.
    list.append({QStringLiteral("injectprogress"), [](QWidget* host) -> QWidget* {
                     auto* dlg = new dlgInject(host);
                     dlg->setStep(1);
                     dlg->onInjectProgress(1, 40);
                     return dlg;
                 },
                 QString()});
    list.append({QStringLiteral("injectprepare"), [](QWidget* host) -> QWidget* {
                     auto* dlg = new dlgInject(host);
                     dlg->setStep(1);
                     dlg->onInjectProgress(2, 100);
                     return dlg;
                 },
                 QString()});
    list.append({QStringLiteral("disconnect"), [](QWidget* host) -> QWidget* { return new dlgDisconnect(host); },
                 QStringLiteral("lblDetailLeftImage")});
    return list;
}
