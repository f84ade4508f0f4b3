#pragma once
// Label that paints its text wrapped at any character with fixed padding
// and grows its minimum height to fit.

#include <QLabel>

class ForceWrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit ForceWrapLabel(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~ForceWrapLabel() override;

    // Stores the width at which sizeHint() wraps the text (0: the widget's
    // own width). Unlike QWidget::setFixedWidth it does not fix the geometry.
    void setFixedWidth(int width);
    int wrapWidth() const { return m_wrapWidth; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QSize wrappedSize(bool useWrapWidth) const;

    int m_wrapWidth = 0;
};
