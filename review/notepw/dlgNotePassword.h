#pragma once
// Asks for the notes password of a backup's locked notes: a table of the
// locked notes with their state, a masked password field, OK and Skip. Each
// password is tried on a NotePasswordTest thread while the dialog stays
// responsive; one that opens a note is remembered for the device, and the
// dialog closes by itself once every note is open.
//
// The dialog never closes while a test runs on the notes object: Skip, the
// last note opening, Escape or close() from outside wait for the test's end
// (the buttons are disabled meanwhile) and the dialog closes then.

#include "JxDialogBase.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class IosNote;
class NotePasswordTest;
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
    // The notes object (not owned; it must outlive the dialog's run) whose
    // locked notes the table shows.
    void setNote(IosNote* note);
    // The same, the dialog keeping the notes object as long as it needs it.
    void setNote(const std::shared_ptr<IosNote>& note);
    void setTipText(const QString& text);

    QString notePasswordPix() const { return m_strNotePasswordPix; }
    void setNotePasswordPix(const QString& pattern) { m_strNotePasswordPix = pattern; }

    // A password test runs and its answer is not taken yet.
    bool isTesting() const { return m_pTest != nullptr; }
    // The dialog was asked to close and waits for the running test.
    bool isClosing() const { return m_nPendingResult >= 0; }

public slots:
    void done(int result) override;

private slots:
    void onBtnOkClicked();
    void onBtnSkipClicked();
    void onLedCodeTextChanged(const QString& strText);
    void onPasswordTestFinished();
    void onNoteDecrypted(int nCount);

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

    Ui::dlgNotePassword* ui;
    IosNote* m_pNote = nullptr;
    std::shared_ptr<IosNote> m_keptNote;  // when the dialog shares the notes object
    NotePasswordTest* m_pTest = nullptr;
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
