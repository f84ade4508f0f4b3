#pragma once
// Item-based table with the skin's own grid lines and a centred tip over the
// whole table while it has no rows.

#include <QTableWidget>

class GridWdg;
class QLabel;

class CustomTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit CustomTableWidget(QWidget* parent = nullptr);
    ~CustomTableWidget() override;

    void setTipText(const QString& text);
    QString tipText() const { return m_tipText; }
    void setTipEnabled(bool enabled);
    GridWdg* gridWdg() const { return m_grid; }

public slots:
    void needUpdateGrid();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_tipText;
    QLabel* m_tip;
    bool m_tipEnabled = true;
    GridWdg* m_grid;
};
