#pragma once
// Lets the user name an unrecognised device: its category, model and iOS
// version. The choices are for the user's own guidance; nobody reads them.

#include "JxDialogBase.h"

#include <QMap>
#include <QStringList>

namespace Ui {
class DlgManuallyConnect;
}

class DlgManuallyConnect : public JxDialogBase {
    Q_OBJECT
public:
    explicit DlgManuallyConnect(QWidget* parent = nullptr);
    ~DlgManuallyConnect() override;

    // The process-wide tables, built by the first dialog.
    static const QStringList& categories();
    static const QMap<QString, QStringList>& models();
    static const QMap<QString, QStringList>& versions();

public slots:
    void onDeviceTypeChanged(int index);
    void onDviceNameChanged(int index);

private:
    static void buildTables();
    Ui::DlgManuallyConnect* ui;
};
