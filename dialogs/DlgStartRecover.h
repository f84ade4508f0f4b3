#pragma once
// Asks for the folder a recovery (mode 0), a restore to the computer (mode 1)
// or a backup (mode 2) is written to, and checks that it can be created,
// written to and has room for what is about to be written. The chosen folder
// is kept in the preferences (output or backup folder) for the caller.

#include "AsyncTask.h"
#include "JxDialogBase.h"

#include <memory>
#include <QVector>

#include <vector>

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
    // null store checks nothing and shows no sizes. The figure is counted on
    // another thread ("counting" is shown meanwhile), so the store must not
    // change while the dialog is open. A Recover click that comes before the
    // figure is answered when it arrives; closing the dialog stops the count.
    // keep: whoever owns the store, held by the count while it reads it.
    void setRequiredSize(VqBackup* store, const QVector<int>& types = QVector<int>(),
                         std::shared_ptr<void> keep = {});
    quint64 requiredSize() const { return m_required; }
    // False while the figure is being counted.
    bool requiredSizeKnown() const { return m_requiredKnown; }

    void done(int result) override;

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
    // Shows the text in a box over the dialog; nothing waits for it.
    void information(const QString& text);
    // The folder chooser's answer (empty when cancelled).
    void useChosenFolder(const QString& path);
    void onRequiredCounted(qint64 bytes);
    void stopCounting();

    Ui::DlgStartRecover* ui;
    int m_mode;
    quint64 m_required = 0;
    quint64 m_free = 0;
    bool m_freeKnown = false;
    bool m_requiredKnown = true;
    bool m_acceptPending = false;  // Recover was clicked while counting
    quint64 m_countGeneration = 0; // a figure counted for an older generation is dropped
    // Counts of the bytes a recovery writes, run off the user-interface
    // thread (the current one last); stopped ones are kept until they have
    // ended, since they read the store the caller frees after the dialog.
    std::vector<AsyncHandle> m_counts;
};
