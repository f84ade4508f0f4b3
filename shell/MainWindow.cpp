#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "JxProductInfo.h"
#include "Log.h"
#include "MainWindowBase.h"

#include <QStatusBar>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentWidget(ui->pageRecoverStartup);
    ui->actionPreference->setText(tr("&Preferences..."));
    statusBar()->setSizeGripEnabled(false);
    connect(ui->actionPreference, &QAction::triggered, this, &MainWindow::slPreference);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::setMainWindowBase(MainWindowBase* base)
{
    if (!base)
        return;
    m_pMainWindowBase = base;
    connect(base, &JxMainWindowBase::btnTitleButtonClicked, this, &MainWindow::onTitleButtonClicked);
    refreshTitle();
}

bool MainWindow::canCloseCurrentPage()
{
    return true;
}

QString MainWindow::buildWindowTitle() const
{
    return JxProductInfo::instance()->productName();
}

QAction* MainWindow::preferenceAction() const
{
    return ui->actionPreference;
}

void MainWindow::refreshTitle()
{
    if (m_pMainWindowBase)
        m_pMainWindowBase->updateTitleShow(m_nCurrentJob >= 0 && m_nCurrentJob <= 2, buildWindowTitle());
}

void MainWindow::slPreference()
{
}

void MainWindow::onTitleButtonClicked()
{
}

QString MainWindow::formatByteSize(quint64 bytes, const QString& format)
{
    static const char* const units[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
    double v = double(bytes);
    int unit = 0;
    while (v >= 1024.0 && unit < 8) {
        v /= 1024.0;
        ++unit;
    }
    return format.arg(v, 0, 'f', 2).arg(QLatin1String(units[unit]));
}

void MainWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        Log("I18N:Main", 1, " Before ui update");
        ui->retranslateUi(this);
        ui->actionPreference->setText(tr("&Preferences..."));
        refreshTitle();
        Log("I18N:Main", 1, " After ui update");
    }
    QMainWindow::changeEvent(e);
}
