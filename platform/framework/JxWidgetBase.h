#pragma once
// Base of small pop-up windows (help pop-ups).

#include <QWidget>

class JxWidgetBase : public QWidget {
    Q_OBJECT
public:
    explicit JxWidgetBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {}, bool frameless = true);
};
