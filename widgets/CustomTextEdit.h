#pragma once
// Text edit that shows a light-grey placeholder over its empty area.

#include <QTextEdit>

// The overlay that paints the placeholder.
class TextWidget : public QWidget {
public:
    explicit TextWidget(QWidget* parent = nullptr);
    ~TextWidget() override;
    void setText(const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_text;
};

class CustomTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit CustomTextEdit(QWidget* parent = nullptr);
    ~CustomTextEdit() override;

    void setPlaceholder(const QString& text);
    QString placeholder() const { return m_placeholder; }
    TextWidget* placeholderOverlay() const { return m_overlay; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_placeholder;
    TextWidget* m_overlay;
};
