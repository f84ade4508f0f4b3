#pragma once
// Search and the filters of the kind the review shows: the typed text (a
// large kind is searched in the background and only the answer for the
// latest text is shown), the deleted-items box and "Show by". It works on
// the screen's current kind and asks the screen to show it again.

#include "AsyncTask.h"

#include <QObject>
#include <QString>
#include <QVector>

class VqAbstractItem;
class VqData;
class ReviewHost;
namespace Ui {
class frmRecoverReview;
}

class ReviewSearch : public QObject {
    Q_OBJECT
public:
    // A background search holds the screen's result store while it reads
    // its rows; nobody waits for it.
    ReviewSearch(ReviewHost* host, Ui::frmRecoverReview* ui, QObject* parent);

    // A search of a folder with at least this many rows runs in the
    // background; the typed text waits meanwhile (default 5,000).
    void setInBackgroundFrom(int rows) { m_nInBackgroundFrom = rows; }
    bool isPending() const { return m_bPending; }
    // The rows of this data at its current stamp are already in the table's
    // order (sorted by the background search): the sort proxy need not sort them.
    bool inViewOrder(VqData* data) const;

    void onSearch(const QString& text);
    void onClear();
    // A search still running for the kind shown is given up; its text is
    // kept by the kind.
    void dropPending();
    void onDisplayDeletedChanged(int state);
    void onShowMethodChanged(int method);
    // The filter boxes, "Show by" and the filtered count of the kind shown.
    void fillShowByCombo();

private:
    void searchNow(const QString& text);
    void onDone(int generation, VqData* data, const QString& text, const QVector<VqAbstractItem*>& rows,
                quint64 stamp);

    ReviewHost* m_pHost;
    Ui::frmRecoverReview* ui;
    // The background search under way; a newer one (or the search's end)
    // lets it go.
    AsyncHandle m_task;
    int m_nGeneration = 0;
    int m_nInBackgroundFrom = 5000;
    bool m_bPending = false;
    QString m_strPendingText;
    VqData* m_pViewOrderData = nullptr;
    quint64 m_nViewOrderStamp = 0;
};
