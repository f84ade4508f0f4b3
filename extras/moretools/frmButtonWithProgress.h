#pragma once
// One tile of the "More tools" page: the product's button (the skin gives
// it the product's picture by its object name "btnApp<idx>") and its name.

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

public slots:
    void onBtnRecClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::frmButtonWithProgress* ui;
    // The list belongs to the page; a tile never outlives it in use, but
    // must not touch it once it is gone.
    QPointer<RecommendHelper> m_object;
    QString m_id;
};
