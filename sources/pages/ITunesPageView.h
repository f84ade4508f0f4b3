#pragma once
// The iTunes page's widget: its own form (forms/ITunesPage.ui), placed in the
// start screen's stack under the name "pageFromItunes". ITunesPage fills it
// and hands the chosen backup over.

#include <QWidget>

#include <memory>

namespace Ui {
class ITunesPage;
}

class ITunesPageView : public QWidget {
    Q_OBJECT
public:
    explicit ITunesPageView(QWidget* parent = nullptr);
    ~ITunesPageView() override;

    // The form's texts in the current language; the screen calls it when
    // its own texts change, so screen and page change together.
    void retranslate();

protected:
    // A widget subclass draws the skin's background only when asked to.
    void paintEvent(QPaintEvent* event) override;

private:
    // The page's form is the business of the class that drives it.
    friend class ITunesPage;
    Ui::ITunesPage* form() const { return m_ui.get(); }

    std::unique_ptr<Ui::ITunesPage> m_ui;
};
