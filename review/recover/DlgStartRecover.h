#pragma once
// Asks for the folder a recovery (mode 0), a restore to the computer (mode 1)
// or a backup (mode 2) is written to, and checks that it can be created,
// written to and has room for what is about to be written. The chosen folder
// is kept in the preferences (output or backup folder) for the caller.

#include "JxDialogBase.h"

#include <QVector>

class VqBackup;
namespace Ui {
class DlgStartRecover;
}

class DlgStartRecover : public JxDialogBase {
    Q_OBJECT
public:
    enum Mode { ModeRecover = 0, ModeRestore = 1, ModeBackup = 2 };

    DlgStartRecover(QWidget* parent, int mode);
    ~DlgStartRecover() override;

    // The bytes a recovery of the store's marked items of `types` (every
    // kind when empty) writes, checked against the free space and shown; a
    // null store checks nothing and shows no sizes.
    void setRequiredSize(VqBackup* store, const QVector<int>& types = QVector<int>());
    quint64 requiredSize() const { return m_required; }

public slots:
    void onOutputFolderBrowse();
    void onOutputFolderOpen();
    void onRecover();
    void onCancel();

private:
    // "Free Disk Space: ..." of the volume that holds the folder of the edit
    // (or its nearest existing parent); refreshes the stored free space when
    // the volume answers.
    QString freeSpaceText();
    QString folder() const;
    void information(const QString& text);

    Ui::DlgStartRecover* ui;
    int m_mode;
    quint64 m_required = 0;
    quint64 m_free = 0;
    bool m_freeKnown = false;
};
