#pragma once
// Draws the action column of the iCloud backup table: the row's download
// state in colour until the mouse is over the row, then its action button,
// and the delete mark of a row with a local copy. A click queues the row's
// operation on the owner, so it runs after the table's event handling.

#include <QPointer>
#include <QStyledItemDelegate>

class QPushButton;
class QTableView;

// What the delegate needs of the screen that shows the table.
class ICloudActionOwner {
public:
    virtual ~ICloudActionOwner() = default;
    // 0 the delete mark, 1 the delete mark under the mouse.
    virtual QPixmap icloudRemovePixmap(int i) const = 0;
    virtual QColor icloudDownloadedColor() const = 0;
    virtual QColor icloudDownloadPartColor() const = 0;
    // Queues oniCloudTableTriggerOperate(row, operation).
    virtual void invokeTableOperate(const QModelIndex& index, int operation) = 0;
};

struct ActionCellLayout {
    QRect buttonRect;
    QRect deleteRect;
    QString buttonText;
    QString statusText;
    bool showButton = false;
    bool showDelete = false;
    int operation = 0;
};

class ICloudDownloadDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ICloudDownloadDelegate(QObject* parent = nullptr);
    ~ICloudDownloadDelegate() override;

    void setOwner(ICloudActionOwner* owner, QTableView* view);
    // The template button the skin styles ("btnTableDelegate"; never shown).
    QPushButton* templateButton() const { return m_button; }

    bool computeLayout(const QModelIndex& index, const QRect& cell, ActionCellLayout& layout) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QPushButton* m_button;
    ICloudActionOwner* m_owner = nullptr;
    QPointer<QTableView> m_view;
};
