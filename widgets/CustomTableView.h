#pragma once
// Table view with the skin's own grid lines and a centred tip over the
// whole table while the model has no rows.

#include <QTableView>

class GridWdg;
class QLabel;

class CustomTableView : public QTableView {
    Q_OBJECT
public:
    explicit CustomTableView(QWidget* parent = nullptr);
    ~CustomTableView() override;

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

// Shows the tip label over the whole table when it is due, hides it otherwise.
void updateTableTip(QWidget* table, QLabel* tip, bool due);
QLabel* createTableTip(QWidget* table);
