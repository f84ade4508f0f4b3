#pragma once
// The painted contact card: photo (or a default picture), name and header
// lines beside it, then one group of labelled rows per kind of property, a
// birthday group and a notes group. Every text is laid out once per contact
// (and again when the width changes); painting only draws what was laid
// out. Fonts, colours, spacings and row backgrounds come from the skin.

#include "DetailText.h"

#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QWidget>

class IBackupContact;
class QLabel;
class VqContactItem;

class CContactWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int lineSpacing READ lineSpacing WRITE setLineSpacing)
    Q_PROPERTY(int groupSpacing READ groupSpacing WRITE setGroupSpacing)
    Q_PROPERTY(QString singleLineImage READ emptyText WRITE setSingleLineImage)
    Q_PROPERTY(QString topLineImage READ emptyText WRITE setTopLineImage)
    Q_PROPERTY(QString middleLineImage READ emptyText WRITE setMiddleLineImage)
    Q_PROPERTY(QString bottomLineImage READ emptyText WRITE setBottomLineImage)
    Q_PROPERTY(QString singleLineBorder READ emptyText WRITE setSingleLineBorder)
    Q_PROPERTY(QString topLineBorder READ emptyText WRITE setTopLineBorder)
    Q_PROPERTY(QString middleLineBorder READ emptyText WRITE setMiddleLineBorder)
    Q_PROPERTY(QString bottomLineBorder READ emptyText WRITE setBottomLineBorder)
    Q_PROPERTY(QString defaultContactImage READ emptyText WRITE setDefaultContactImage)

public:
    struct Row {
        DetailTextItem label;
        DetailTextItem value;
        bool whole = false;  // a phone number or an e-mail address: one line, never broken
    };
    struct Group {
        DetailTextItem title;
        QList<Row> rows;
    };
    // Row backgrounds: one row alone, first, middle and last row of a group.
    enum RowKind { SingleRow, TopRow, MiddleRow, BottomRow };

    explicit CContactWidget(QWidget* parent = nullptr);
    ~CContactWidget() override;

    bool setContact(VqContactItem* item, IBackupContact* reader);
    void clear();
    void refresh();
    void setScrollBarWidth(int width);

    int lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(int v) { m_lineSpacing = v; }
    int groupSpacing() const { return m_groupSpacing; }
    void setGroupSpacing(int v) { m_groupSpacing = v; }
    QString emptyText() const { return QString(); }
    void setSingleLineImage(const QString& path) { m_rowImage[SingleRow] = loadPicture(path); }
    void setTopLineImage(const QString& path) { m_rowImage[TopRow] = loadPicture(path); }
    void setMiddleLineImage(const QString& path) { m_rowImage[MiddleRow] = loadPicture(path); }
    void setBottomLineImage(const QString& path) { m_rowImage[BottomRow] = loadPicture(path); }
    void setSingleLineBorder(const QString& text) { parseBorder(text, m_rowBorder[SingleRow]); }
    void setTopLineBorder(const QString& text) { parseBorder(text, m_rowBorder[TopRow]); }
    void setMiddleLineBorder(const QString& text) { parseBorder(text, m_rowBorder[MiddleRow]); }
    void setBottomLineBorder(const QString& text) { parseBorder(text, m_rowBorder[BottomRow]); }
    void setDefaultContactImage(const QString& path);

    // What the card shows, for the review's tests and tools.
    const DetailTextItem& nameItem() const { return m_name; }
    // The name's font as laid out: the carrier's, made smaller (down to
    // two thirds) when a word of the name is wider than its column.
    const QFont& nameFont() const { return m_nameFont; }
    QList<DetailTextItem> headerLines() const { return {m_line2, m_line3, m_line4, m_line5}; }
    const QList<Group>& groups() const { return m_groups; }
    QRect photoBox() const { return m_photoBox; }
    // The picture drawn in the photo box and where (photo or default).
    QRect pictureRect() const;
    bool showsOwnPhoto() const { return !m_photo.isNull(); }
    QMargins rowBorder(RowKind kind) const { return m_rowBorder[kind]; }
    static RowKind rowKind(int row, int rowCount);
    // The background rectangle of a row.
    QRect rowBackground(const Row& row) const;
    // Where the deleted mark is drawn; null when the contact is not deleted.
    QRect deletedMarkRect() const;

protected:
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    static QPixmap loadPicture(const QString& path);
    static void parseBorder(const QString& text, QMargins& margins);
    void layoutContent();
    const QPixmap& shownPicture() const;
    QFont carrierFont(QLabel* carrier) const;
    QColor carrierColor(QLabel* carrier) const;

    VqContactItem* m_contact = nullptr;
    IBackupContact* m_reader = nullptr;
    QPixmap m_defaultPicture;
    QPixmap m_photo;
    QPixmap m_deletedMark;
    bool m_deleted = false;
    QSize m_photoBoxSize{-1, -1};
    QRect m_photoBox;
    DetailTextItem m_name, m_line2, m_line3, m_line4, m_line5;
    QFont m_nameFont;
    QList<Group> m_groups;
    int m_marginLeft = 9, m_marginTop = 9, m_marginRight = 9, m_marginBottom = 9;
    int m_columnGap;
    int m_lineSpacing;
    int m_groupSpacing;
    int m_labelWidth;
    int m_scrollBarWidth = 12;
    int m_laidOutWidth = -1;
    QPixmap m_rowImage[4];
    QMargins m_rowBorder[4];
    QLabel* m_nameCarrier;
    QLabel* m_tagCarrier;
    QLabel* m_groupCarrier;
};
