#pragma once
// The start panel: the job tiles that lie over the main window. Picking a
// job emits its code; the main window slides the panel away.

#include <QFrame>

namespace Ui {
class FrmStartupMain;
}

class FrmStartupMain : public QFrame {
    Q_OBJECT
public:
    explicit FrmStartupMain(QWidget* parent = nullptr);
    ~FrmStartupMain() override;

    int moreFrameWidth() const;
    void showMoreFrame();
    void hideMoreFrame();
    void updateJobNames();

signals:
    void showMainWindow(int nType);

public slots:
    void onShowMainwindow(int nType);
    void onShowMainwindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Ui::FrmStartupMain* ui;
};
