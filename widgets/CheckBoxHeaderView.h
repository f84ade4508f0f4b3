#pragma once
// Table header with a tri-state check box in one section ("check all").
// A click on the box toggles it (partially checked becomes checked) and
// emits checkStateChanged; setCheckState emits only on a change.

#include <QHeaderView>

class CheckBoxHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit CheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~CheckBoxHeaderView() override;

    void setCheckSection(int logicalIndex);
    int checkSection() const { return m_checkSection; }
    void setCheckState(int state);
    int checkState() const { return m_checkState; }

    // The check box's rectangle inside a section rectangle.
    QRect checkBoxRect(const QRect& sectionRect) const;
    // Width the check box needs in its section.
    int checkBoxExtent(const QRect& sectionRect) const;

signals:
    void checkStateChanged(int state);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    QStyle* checkStyle() const;
    QRect checkSectionRect() const;
    void drawCheckBox(QPainter* painter, const QRect& rect, QStyle::State state) const;

    int m_checkState = Qt::Unchecked;
    int m_checkSection = -1;
    bool m_pressed = false;
};
