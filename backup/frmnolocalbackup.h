#pragma once
// The hint laid over the empty local backup table.

#include <QFrame>

namespace Ui {
class frmnolocalbackup;
}

class frmnolocalbackup : public QFrame
{
    Q_OBJECT
public:
    explicit frmnolocalbackup(QWidget* parent = nullptr);
    ~frmnolocalbackup() override;

    // The label in the current language.
    void retranslate();

private:
    Ui::frmnolocalbackup* ui;
};
