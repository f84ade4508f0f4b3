#pragma once
// How a device in DFU or recovery mode is brought back to normal mode: in
// DFU mode by its buttons (the text and picture for an iPhone 7 or for the
// other models), in recovery mode by restarting it. One form
// (DfuRecoveryView.ui) shown by the start screen's device page and by the
// Backup & Restore page, each placing it under the name "frmDFUorRecBack";
// the inner widgets keep the names the skins and tests look for.

#include <QFrame>

#include <memory>

class QAbstractButton;

namespace Ui {
class DfuRecoveryView;
}

class DfuRecoveryView : public QFrame {
    Q_OBJECT
public:
    explicit DfuRecoveryView(QWidget* parent = nullptr);
    ~DfuRecoveryView() override;

    // The DFU guidance, for an iPhone 7 (or 7 Plus) or for the other models.
    void showDfu(bool iPhone7);
    // The recovery guidance with its Restart button.
    void showRecovery();
    // Off while a restart asked for is still being answered.
    void setRestartEnabled(bool enabled);
    QAbstractButton* restartButton() const;
    // The form's texts in the current language (also done on a language change).
    void retranslate();

signals:
    void restartClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::DfuRecoveryView> m_ui;
};
