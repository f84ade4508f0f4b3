#pragma once
// The painted body of the note page: "Title" and "Notes" rows with the
// values beside the labels, or, for a note made of pieces, its texts and
// pictures one below the other in the value column. Fonts and colours come
// from the page's labels; the layout follows the widget's width.

#include "DetailText.h"

#include <VqRecords.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPair>
#include <QWidget>

class QLabel;

class NoteWidget : public QWidget
{
    Q_OBJECT
public:
    struct PieceItem {
        DetailTextItem text;
        QImage picture; // scaled to the column; null for a text piece
    };

    explicit NoteWidget(QWidget* parent = nullptr);
    ~NoteWidget() override;

    void setActive(bool active);
    // Takes texts, fonts and colours from the labels and lays them out;
    // pieces (not owned, null = none) replace the note value.
    bool setContent(QLabel* titleLabel, QLabel* titleValue, QLabel* noteLabel, QLabel* noteValue,
                    QList<VqNoteItem::NotePiece*>* pieces);
    // A line about the note itself (its body is damaged), shown in the value
    // column between the title and the body; empty for none. Takes effect
    // at the next setContent.
    void setNotice(const QString& text);

    // The record's other fields (label, value), shown between the title and
    // the body in the order given. Takes effect at the next setContent.
    void setFields(const QList<QPair<QString, QString>>& fields);

    // What the page shows, for the review's tests and tools.
    const DetailTextItem& titleLabelItem() const { return m_titleLabel; }
    const DetailTextItem& titleValueItem() const { return m_titleValue; }
    const DetailTextItem& noteLabelItem() const { return m_noteLabel; }
    const DetailTextItem& noteValueItem() const { return m_noteValue; }
    const DetailTextItem& noticeItem() const { return m_notice; }
    struct FieldItem {
        DetailTextItem label;
        DetailTextItem value;
    };
    const QList<FieldItem>& fieldItems() const { return m_fieldItems; }
    const QList<PieceItem>& pieceItems() const { return m_pieceItems; }
    bool showsPieces() const { return m_hasPieces; }
    QFont valueFont() const { return m_valueFont; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int layoutContent();

    bool m_active = false;
    QFont m_labelFont, m_valueFont;
    QColor m_labelColor, m_valueColor;
    DetailTextItem m_titleLabel, m_titleValue, m_noteLabel, m_noteValue;
    QString m_noticeText;
    DetailTextItem m_notice;
    QList<QPair<QString, QString>> m_fieldTexts;
    QList<FieldItem> m_fieldItems;
    int m_marginLeft = 9, m_marginTop = 9, m_marginRight = 9, m_marginBottom = 9;
    int m_columnGap;
    int m_lineSpacing;
    int m_labelWidth;
    int m_scrollBarWidth = 12;
    int m_laidOutWidth = -1;
    // Copies of the shown pieces (pictures are shared, not duplicated), so
    // that a later layout never reads a record that is gone.
    bool m_hasPieces = false;
    QList<VqNoteItem::NotePiece> m_pieces;
    QList<PieceItem> m_pieceItems;
};
