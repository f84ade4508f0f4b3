#pragma once
// The dialogs the review opens over itself, while they are open: the
// recovery's folder dialog (it counts the store's bytes on another thread,
// so the store outlives it), the restore progress (it holds back the
// multiple-devices warning until the restore is over) and the backup
// password dialog (made once, kept for every review); and whether a
// recovery or a restore runs.

#include <QObject>
#include <QPointer>
#include <QStringList>

class DlgStartRecover;
class DlgiTunesBacupPassword;
class JxMessageBox;
class dlgRestoreProgress;

struct ReviewDialogs {
    QPointer<DlgStartRecover> startRecover;
    QPointer<dlgRestoreProgress> restoreProgress;
    DlgiTunesBacupPassword* backupPassword = nullptr;
    // The caller of the password run now asked.
    QMetaObject::Connection passwordAnswer;
    // From the recovery's folder dialog to its last message or offer.
    bool recovering = false;
    // From the restore's notice or progress until the progress closed.
    bool restoring = false;
    // The review's message while it is open, and those told meanwhile.
    QPointer<JxMessageBox> message;
    QStringList pendingMessages;
};
