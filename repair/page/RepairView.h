#pragma once
// The System Repair's pages as one widget with a form of its own
// (forms/RepairPage.ui): the start screen stacks it under the object name
// "pageFixiOStoNormal" and the repair page class drives it. Its texts keep
// the start screen's translation context, where they were first translated.

#include <QWidget>

namespace Ui {
class RepairPageForm;
}

class RepairView : public QWidget {
    Q_OBJECT
public:
    explicit RepairView(QWidget* parent = nullptr);
    ~RepairView() override;

    // The form's texts in the current language. Called by the start screen
    // with its own, before it writes the texts that depend on the state.
    void retranslate();

private:
    // The pages' form is the business of the class that drives it.
    friend class RepairPage;
    Ui::RepairPageForm* form() const { return m_ui; }

    Ui::RepairPageForm* m_ui;
};

// The form's translation: the start screen's context, so the existing
// translations of these texts still apply.
QString repairFormTr(const char* text, const char* disambiguation);
