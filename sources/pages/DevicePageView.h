#pragma once
// The device page's widget: its own form (forms/DevicePage.ui) with the
// device stack (stackedFromiPhone: connect, trust, standard scan, scanning
// mode guide, boot modes), placed in the start screen's stack under the name
// "pageFromiPhone". DevicePage, its DeviceScan and its ScanningModeGuide
// drive the form.

#include <QWidget>

#include <memory>

namespace Ui {
class DevicePageForm;
}

class DevicePageView : public QWidget {
    Q_OBJECT
public:
    explicit DevicePageView(QWidget* parent = nullptr);
    ~DevicePageView() override;

    // The form's texts in the current language; the screen calls it when
    // its own texts change, so screen and page change together.
    void retranslate();

protected:
    // A widget subclass draws the skin's background only when asked to.
    void paintEvent(QPaintEvent* event) override;

private:
    // The page's form is the business of the classes that drive it.
    friend class DevicePage;
    friend class DeviceScan;
    friend class ScanningModeGuide;
    Ui::DevicePageForm* form() const { return m_ui.get(); }

    std::unique_ptr<Ui::DevicePageForm> m_ui;
};
