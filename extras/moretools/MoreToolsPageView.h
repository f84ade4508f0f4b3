#pragma once
// The "More tools" page's widget: its own form (forms/MoreToolsPage.ui),
// placed in the start screen's stack under the name "pageFromMoreTools". It
// owns the page class that fills its three rows, made when first asked for
// (making it asks the server for a fresh product list), and tells the screen
// when the user hides the main window from here.

#include <QWidget>

#include <memory>

class MoreToolsPage;
namespace Ui {
class MoreToolsPageForm;
}

class MoreToolsPageView : public QWidget {
    Q_OBJECT
public:
    explicit MoreToolsPageView(QWidget* parent = nullptr);
    // The page class goes before the form it fills.
    ~MoreToolsPageView() override;

    MoreToolsPage* page();
    // The form's texts in the current language; the screen calls it when
    // its own texts change.
    void retranslate();

signals:
    void hideRequested();

protected:
    // A widget subclass draws the skin's background only when asked to.
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Ui::MoreToolsPageForm> m_ui;
    MoreToolsPage* m_page = nullptr;
};
