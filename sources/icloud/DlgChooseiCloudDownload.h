#pragma once
// Chooses the data kinds of an iCloud backup to download: nineteen kinds in
// three groups, the downloaded ones in green, group and "Select All" boxes.
// Shown with open(); the caller reads chosenTypes() when it is accepted.

#include "JxDialogBase.h"

#include <QList>
#include <QSet>

class QCheckBox;
class DeviceBackup;
namespace Ui {
class DlgChooseiCloudDownload;
}

class DlgChooseiCloudDownload : public JxDialogBase {
    Q_OBJECT
public:
    explicit DlgChooseiCloudDownload(QWidget* parent = nullptr);
    ~DlgChooseiCloudDownload() override;

    // Builds the boxes for the backup; call once, after ensurePolished().
    void setBackup(DeviceBackup* backup);
    // The checked kinds, split by whether the backup has them downloaded.
    void chosenTypes(QSet<int>& toDownload, QSet<int>& downloaded) const;

    // Qt::Checked, Qt::Unchecked or Qt::PartiallyChecked for a range of kind boxes.
    int groupState(int first, int count) const;
    QList<QCheckBox*> kindBoxes() const { return m_boxes; }
    QList<int> codes() const { return m_codes; }
    QCheckBox* groupBox(int group) const;

private slots:
    void onNext();
    void onCancel();
    void onSelChanged(int state);
    void onSelAllStateChanged(int state);
    void onMediaSelChanged(int state);
    void onMessageSelChanged(int state);
    void onMemosSelChanged(int state);

private:
    void groupChanged(int group, int state);

    Ui::DlgChooseiCloudDownload* ui;
    QList<int> m_codes;
    QList<QCheckBox*> m_boxes;
    DeviceBackup* m_backup = nullptr;
    bool m_busy = false;
    QCheckBox* m_groups[3] = {nullptr, nullptr, nullptr};
};
