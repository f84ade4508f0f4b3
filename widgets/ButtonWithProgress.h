#pragma once
// Tool button that overlays a translucent pie for the part of its range not
// yet done (a full disc at value 0, nothing at value = total).

#include <QColor>
#include <QToolButton>

class ButtonWithProgress : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QColor progressColor READ progressColor WRITE setProgressColor)
public:
    explicit ButtonWithProgress(QWidget* parent = nullptr);
    ~ButtonWithProgress() override;

    QColor progressColor() const { return m_progressColor; }
    void setProgressColor(const QColor& c) { m_progressColor = c; }
    int total() const { return m_total; }
    int value() const { return m_value; }

public slots:
    // None of these repaints; the change shows at the next paint.
    void onSetRange(int nTotal);
    void onSetValue(int nProgress, int nTotal);
    void onSetValue(int nProgress);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_total = 0;
    int m_value = 0;
    QColor m_progressColor{122, 122, 122, 127};
};
