#pragma once
// List widget whose arrow keys keep moving across the ends of visual rows in
// icon mode, and which closes its delegate's hover details when the mouse
// leaves it.

#include <QListWidget>

class CustomListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit CustomListWidget(QWidget* parent = nullptr);
    ~CustomListWidget() override;

protected:
    void leaveEvent(QEvent* e) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
};
