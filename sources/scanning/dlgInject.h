#pragma once
// The wait dialog of the scanning mode's injection: page 0 tells the user
// the device entered DFU mode and closes itself after a few seconds, page 1
// shows the injection's progress (three steps of 100), page 2 the last
// preparation with an indeterminate animation from the skin.

#include <QDialog>
#include <QString>

class QMovie;
namespace Ui {
class dlgInject;
}

class dlgInject : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString gifIndeterminate READ gifIndeterminate WRITE setGifIndeterminate)
public:
    explicit dlgInject(QWidget* parent = nullptr);
    ~dlgInject() override;

    // 0: the "entered" notice, accepted after enteredMs(); 1: the progress
    // page with the bar at 0; 2: the preparation page; anything else closes
    // the dialog as accepted.
    void setStep(int step);
    static constexpr int kEnteredMs = 3000;
    void setEnteredMs(int ms) { m_enteredMs = ms; }
    int enteredMs() const { return m_enteredMs; }

    QString gifIndeterminate() const { return m_gifIndeterminate; }
    void setGifIndeterminate(const QString& path);

public slots:
    void onInjectProgress(int step, int percent);
    // Only the "entered" notice can be closed early; the injection's pages
    // stay until its result closes them (the device must not be left
    // half-injected behind a closed dialog).
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startIndeterminate();

    Ui::dlgInject* ui = nullptr;
    QString m_gifIndeterminate;
    QMovie* m_movie = nullptr;
    float m_scale = 1.0f;
    int m_enteredMs = kEnteredMs;
};
