/*
 * Shows the job tiles and turns a click on one into a job code. The event filter maps each tile to
 * 0, 1 or 2, and the button for more apps stands for 3. Both ways end in onShowMainwindow(int),
 * which fits the panel's width to the side frame and then emits showMainWindow.
 */
#include "FrmStartupMain.h"

#include "ui_FrmStartupMain.h"

#include "JxProductInfo.h"
#include "UICommonUtils.h"

#include <QMouseEvent>

FrmStartupMain::FrmStartupMain(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::FrmStartupMain)
{
    ui->setupUi(this);
    // The panel lies over the start screen: nothing of it may show through.
    setAutoFillBackground(true);
    ui->frmRightTip->hide();
    connect(ui->btnMoreApps, &QToolButton::clicked, this, qOverload<>(&FrmStartupMain::onShowMainwindow));
    for (QFrame* tile : {ui->frmRecover, ui->frmBackup, ui->frmFix, ui->frmRec, ui->frmFix_2, ui->frmBackup_2})
        tile->installEventFilter(this);
    updateJobNames();
}

FrmStartupMain::~FrmStartupMain()
{
    delete ui;
}

void FrmStartupMain::updateJobNames()
{
    // The module numbers are the same codes the tiles emit: 0 recover, 1 fix, 2 backup.
    UICommonUtils* u = UICommonUtils::instance();
    const QString recover = u->moduleName(0), fix = u->moduleName(1), backup = u->moduleName(2);
    ui->lblRecveryName->setText(recover);
    ui->lblRecName->setText(recover);
    ui->lblFixName->setText(fix);
    ui->lblFixName_2->setText(fix);
    ui->lblBackupName->setText(backup);
    ui->lblBackupName_2->setText(backup);
}

int FrmStartupMain::moreFrameWidth() const
{
    // A hidden frame counts as 0, which callers use as the sign that there is no width to take
    // back.
    return ui->frmRightTip->isVisible() ? ui->frmRightTip->width() : 0;
}

void FrmStartupMain::showMoreFrame()
{
    ui->frmRightTip->show();
}

void FrmStartupMain::hideMoreFrame()
{
    ui->frmRightTip->hide();
}

void FrmStartupMain::onShowMainwindow()
{
    onShowMainwindow(3);
}

void FrmStartupMain::onShowMainwindow(int nType)
{
    QRect g = geometry();
    if (nType == 3) {
        const bool wasVisible = ui->frmRightTip->isVisible();
        ui->frmRightTip->show();
        // Widens only on the first request, so repeated clicks do not add the width again. A panel
        // 400 wide with a frame of 200 grows to 600, and picking a job brings it back to 400.
        if (!wasVisible) {
            g.setRight(g.right() + moreFrameWidth());
            setGeometry(g);
        }
    } else {
        // Read before the frame is hidden, because afterwards moreFrameWidth() returns 0 and the
        // panel would stay wide.
        const int w = moreFrameWidth();
        ui->frmRightTip->hide();
        if (w != 0) {
            g.setRight(g.right() - w);
            setGeometry(g);
        }
    }
    emit showMainWindow(nType);
}

bool FrmStartupMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == ui->frmRecover || watched == ui->frmRec)
            onShowMainwindow(0);
        else if (watched == ui->frmFix || watched == ui->frmFix_2)
            onShowMainwindow(1);
        else if (watched == ui->frmBackup || watched == ui->frmBackup_2)
            onShowMainwindow(2);
    }
    // The release is passed on rather than consumed, so the tile still receives it.
    return QFrame::eventFilter(watched, event);
}

void FrmStartupMain::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi writes the form's own texts, so the job names have to be set after it.
        ui->retranslateUi(this);
        updateJobNames();
    }
}
