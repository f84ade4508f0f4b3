#pragma once
// Read-only combo box whose drop-down rows carry a delete icon: a left press
// on the icon removes the row while the drop-down stays open. The combo box
// hides itself when its last row is gone and shows itself when one is added.

#include <QComboBox>
#include <QListWidget>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVariant>

class CustomCombox;
class QStyleOptionComboBox;
class PrivateListWidget;

class PrivateListWidgetDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PrivateListWidgetDelegate(PrivateListWidget* list, CustomCombox* combo);
    ~PrivateListWidgetDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The delete icon's rectangle in a row.
    QRect deleteIconRect(const QRect& row) const;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    PrivateListWidget* m_list;
    CustomCombox* m_combo;
};

// The drop-down: row texts and data in lists of its own; its items are empty.
class PrivateListWidget : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(QString deletedPicture READ deletedPicture WRITE setDeletedPicture)
public:
    PrivateListWidget(QWidget* parent, CustomCombox* combo);
    ~PrivateListWidget() override;

    QString deletedPicture() const { return m_deletedPicturePath; }
    void setDeletedPicture(const QString& path);
    const QPixmap& deletePixmap() const { return m_deletePixmap; }

    void appendRow(const QString& text, const QVariant& data);
    bool removeRowData(int row);
    const QStringList& texts() const { return m_texts; }
    QList<QVariant>& datas() { return m_datas; }

private:
    PrivateListWidgetDelegate* m_delegate;
    QStringList m_texts;
    QList<QVariant> m_datas;
    QString m_deletedPicturePath;
    QPixmap m_deletePixmap;
};

class CustomCombox : public QComboBox {
    Q_OBJECT
public:
    explicit CustomCombox(QWidget* parent = nullptr);
    ~CustomCombox() override;

    void appendItem(const QString& text, const QVariant& data);
    QList<QVariant>& itemDatas();
    PrivateListWidget* listWidget() const { return m_list; }
    int textOffset() const { return m_textOffset; }
    // The current row's text as the box shows it: shortened in the middle
    // when it is wider than the box.
    QString shownText() const;

    void hidePopup() override;

    // Called by the delegate on a press on a row's delete icon.
    void scheduleRemoval(int row);

public slots:
    // Removes the marked row.
    void removeItem();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void removeRow(int row);
    QString shownText(const QStyleOptionComboBox& opt) const;

    PrivateListWidget* m_list;
    int m_markedRow = -1;
    int m_textOffset = -1;
};
