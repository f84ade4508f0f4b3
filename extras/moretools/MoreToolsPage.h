#pragma once
// The "More tools" page of the start screen: one product list for the
// screen's lifetime and a tile per product in one of three rows (iOS,
// Android, everything else). The rows are the screen's layouts, each ending
// in a spacer; tiles stand in front of it in the order of the products'
// numbers ("idx"), then of their IDs.

#include "RecommendProduct.h"

#include <QLabel>
#include <QObject>
#include <QPointer>

class QBoxLayout;

class RecommendHelper;

class MoreToolsPage : public QObject {
    Q_OBJECT
public:
    // Creates the product list (which asks the server for a fresh one).
    MoreToolsPage(QBoxLayout* iosRow, QBoxLayout* androidRow, QBoxLayout* otherRow, QObject* parent = nullptr);
    ~MoreToolsPage() override;

    // A tile for every product that has a name in the current language or
    // in English.
    void fillMoreTools();
    void addMoreToolTile(const RecommendProduct& p);

    RecommendHelper* helper() const { return m_helper; }
    int tileCount() const { return m_iosCount + m_androidCount + m_otherCount; }
    // Shown instead of the rows while there is no tile; null before.
    QLabel* emptyLabel() const { return m_emptyLabel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateRows();
    void retranslate();

    RecommendHelper* m_helper = nullptr;
    QBoxLayout* m_rows[3];
    int m_iosCount = 0;
    int m_androidCount = 0;
    int m_otherCount = 0;
    QPointer<QLabel> m_emptyLabel;
};
