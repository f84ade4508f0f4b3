#pragma once
// Feedback and review form.

#include "JxDialogBase.h"

namespace Ui {
class DlgFeedback;
}
class QToolButton;

class DlgFeedback : public JxDialogBase {
    Q_OBJECT
public:
    explicit DlgFeedback(QWidget* parent = nullptr);
    ~DlgFeedback() override;

    // Builds the five rating stars.
    void buildRatingStars();
    int rating() const { return m_rating; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void setRating(int r);

    Ui::DlgFeedback* ui;
    QList<QToolButton*> m_stars;
    int m_rating = 0;
};
