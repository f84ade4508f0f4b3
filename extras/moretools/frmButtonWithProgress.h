#pragma once
// One tile of the "More tools" page: the product's button with the icon the
// product list gives it (else the skin's picture, by its object name
// "btnApp<idx>" or the general one) and its name.

#include <QIcon>
#include <QPointer>
#include <QWidget>

class RecommendHelper;
namespace Ui {
class frmButtonWithProgress;
}

class frmButtonWithProgress : public QWidget {
    Q_OBJECT
public:
    explicit frmButtonWithProgress(int index, QWidget* parent = nullptr);
    ~frmButtonWithProgress() override;

    void setInfo(RecommendHelper* object, const QString& name, const QString& tooltip, const QString& id);
    QString productId() const { return m_id; }
    // The product's own icon (a file in the list's folder); an empty path or
    // a file that is not a readable picture leaves the skin's picture.
    void setProductIcon(const QString& path);
    bool hasProductIcon() const { return !m_icon.isNull(); }

public slots:
    void onBtnRecClicked();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Ui::frmButtonWithProgress* ui;
    // The list belongs to the page; a tile never outlives it in use, but
    // must not touch it once it is gone.
    QPointer<RecommendHelper> m_object;
    QString m_id;
    QIcon m_icon; // the product's own; null: the skin's
};
