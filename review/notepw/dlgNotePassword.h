#pragma once
// Asks for the notes password of a backup's locked notes: a table of the
// locked notes with their state, a masked password field, OK and Skip. Each
// password is tried off the user-interface thread while the dialog stays
// responsive; one that opens a note is remembered for the device, and the
// dialog closes by itself once every note is open.
//
// The dialog never closes while a test runs on the notes object: Skip, the
// last note opening, Escape or close() from outside wait for the test's end
// (the buttons are disabled meanwhile) and the dialog closes then.

#include "AsyncTask.h"
#include "JxDialogBase.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class IosNote;
class QIcon;
class QMovie;
class QStandardItemModel;
class VqTableSortModel;
class frmNotePassword;

namespace Ui {
class dlgNotePassword;
}

class dlgNotePassword : public JxDialogBase {
    Q_OBJECT
    // Path of the help picture; "%1" stands for the language.
    Q_PROPERTY(QString NotePasswordPix READ notePasswordPix WRITE setNotePasswordPix)
public:
    explicit dlgNotePassword(QWidget* parent = nullptr);
    ~dlgNotePassword() override;

    void setUdid(const QString& udid);
    void setLoadingMovie(const QString& path);
    // Four icon paths separated by "*": locked, unlocked, deleted and
    // locked, deleted and unlocked. Anything else leaves the icons as they are.
    void setStateIcons(const QString& icons);
    // The notes object (not owned; it must outlive the dialog, which waits a
    // bounded time for a running test when it goes) whose locked notes the
    // table shows.
    void setNote(IosNote* note);
    // The same, the dialog keeping the notes object as long as it needs it.
    void setNote(const std::shared_ptr<IosNote>& note);
    void setTipText(const QString& text);

    QString notePasswordPix() const { return m_strNotePasswordPix; }
    void setNotePasswordPix(const QString& pattern) { m_strNotePasswordPix = pattern; }

    // A password test runs and its answer is not taken yet.
    bool isTesting() const { return !m_test.isNull(); }
    // The thread of the running password test; null when none runs.
    QThread* passwordTestThread() const { return m_test.thread(); }
    // The dialog was asked to close and waits for the running test.
    bool isClosing() const { return m_nPendingResult >= 0; }

public slots:
    void done(int result) override;

private slots:
    void onBtnOkClicked();
    void onBtnSkipClicked();
    void onLedCodeTextChanged(const QString& strText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshNoteTable();
    void refreshLockStates();
    void startPasswordTest(const QString& password);
    bool allUnlocked() const;
    QIcon* stateIcon(bool deleted, bool unlocked) const;
    void setInputEnabled(bool enabled);
    // The test's answer: how many notes the passwords opened.
    void onNoteDecrypted(int nCount, const QSet<QString>& passwords);

    Ui::dlgNotePassword* ui;
    IosNote* m_pNote = nullptr;
    // The notes object as the test shares it: owned with the caller, or (for
    // a notes object handed over by pointer) not owned at all.
    std::shared_ptr<IosNote> m_keptNote;
    // The password test while it runs.
    AsyncHandle m_test;
    QString m_strUdid;
    QMovie* m_pMovie = nullptr;
    QString m_strMoviePath;
    QIcon* m_pIconLocked = nullptr;
    QIcon* m_pIconUnlocked = nullptr;
    QIcon* m_pIconDeletedLocked = nullptr;
    QIcon* m_pIconDeletedUnlocked = nullptr;
    QStandardItemModel* m_pModel = nullptr;
    VqTableSortModel* m_pSortModel = nullptr;
    frmNotePassword* m_pHelp = nullptr;
    QString m_strNotePasswordPix;
    // The result of a close that waits for the running test; -1 when none.
    int m_nPendingResult = -1;
};
