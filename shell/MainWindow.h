#pragma once
// The inner main window: hosts the job screens on a stacked widget.

#include <QMainWindow>

namespace Ui {
class MainWindow;
}
class MainWindowBase;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void setMainWindowBase(MainWindowBase* base);
    MainWindowBase* mainWindowBase() const { return m_pMainWindowBase; }
    bool canCloseCurrentPage();
    QString buildWindowTitle() const;
    QAction* preferenceAction() const;
    int currentJob() const { return m_nCurrentJob; }

    static QString formatByteSize(quint64 bytes, const QString& format);

public slots:
    void slPreference();
    void onTitleButtonClicked();

protected:
    void changeEvent(QEvent* e) override;

private:
    void refreshTitle();

    Ui::MainWindow* ui;
    MainWindowBase* m_pMainWindowBase = nullptr;
    int m_nCurrentJob = -1;
};
