#pragma once
// Radio button that measures the span from its indicator to its label, for
// indenting explanatory texts under it.

#include <QRadioButton>

class CustomRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit CustomRadioButton(QWidget* parent = nullptr);
    ~CustomRadioButton() override;

    // The indicator's rectangle reaching right up to the label, from the top.
    QRect indicatorRect() const;
};
