#pragma once
// Line edit that paints its own placeholder (in the palette's hint colour)
// while it is empty, optionally in italics and optionally hidden while the
// field has the focus.

#include <QLineEdit>

class CustomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CustomLineEdit(QWidget* parent = nullptr);
    ~CustomLineEdit() override;

    void setPlaceholder(const QString& text);
    QString placeholder() const { return m_placeholder; }
    void setPlaceholderItalic(bool italic);
    void setShowPlaceholderOnFocus(bool show);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_placeholder;
    bool m_italic = false;
    bool m_showOnFocus = true;
};
