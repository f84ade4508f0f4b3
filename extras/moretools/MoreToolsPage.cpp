#include "MoreToolsPage.h"

#include "RecommendHelper.h"
#include "frmButtonWithProgress.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>

#include <algorithm>

MoreToolsPage::MoreToolsPage(QBoxLayout* iosRow, QBoxLayout* androidRow, QBoxLayout* otherRow, QObject* parent)
    : QObject(parent)
    , m_helper(new RecommendHelper(this))
    , m_rows{iosRow, androidRow, otherRow}
{
}

MoreToolsPage::~MoreToolsPage() = default;

void MoreToolsPage::fillMoreTools()
{
    QList<RecommendProduct> products;
    for (const QString& id : m_helper->productIds()) {
        const RecommendProduct p = m_helper->product(id, QString());
        // A product without an entry in the current language or in English
        // would be a nameless tile that does nothing.
        if (p.id.isEmpty())
            continue;
        products << p;
    }
    // The list numbers its products: tiles follow that number, and products
    // with the same number keep the order of their IDs.
    std::stable_sort(products.begin(), products.end(),
                     [](const RecommendProduct& a, const RecommendProduct& b) { return a.idx < b.idx; });
    for (const RecommendProduct& p : products)
        addMoreToolTile(p);
    updateRows();
}

void MoreToolsPage::addMoreToolTile(const RecommendProduct& p)
{
    int* counter = &m_otherCount;
    QBoxLayout* row = m_rows[2];
    if (p.type == QLatin1String("iOS")) {
        counter = &m_iosCount;
        row = m_rows[0];
    } else if (p.type == QLatin1String("Android")) {
        counter = &m_androidCount;
        row = m_rows[1];
    }
    auto* tile = new frmButtonWithProgress(p.idx, nullptr);
    row->insertWidget((*counter)++, tile);
    tile->setInfo(m_helper, p.productName, p.tooltip, p.id);
    tile->setProductIcon(p.iconPath);
    updateRows();
}

// A row without tiles is hidden; with none at all the page says so instead
// of showing empty boxes.
void MoreToolsPage::updateRows()
{
    const int counts[3] = {m_iosCount, m_androidCount, m_otherCount};
    QWidget* firstBox = nullptr;
    for (int i = 0; i < 3; ++i) {
        QWidget* box = m_rows[i]->parentWidget();
        if (!box)
            continue;
        box->setVisible(counts[i] > 0);
        if (!firstBox)
            firstBox = box;
    }
    if (tileCount() > 0) {
        if (m_emptyLabel)
            m_emptyLabel->hide();
        return;
    }
    if (m_emptyLabel) {
        m_emptyLabel->show();
        return;
    }
    QWidget* holder = firstBox ? firstBox->parentWidget() : nullptr;
    auto* holderLayout = holder ? qobject_cast<QBoxLayout*>(holder->layout()) : nullptr;
    if (!holderLayout)
        return;
    m_emptyLabel = new QLabel(holder);
    m_emptyLabel->setObjectName(QStringLiteral("lblNoMoreTools"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    // Takes the width of the rows it stands for.
    m_emptyLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_emptyLabel->installEventFilter(this);
    holderLayout->insertWidget(qMax(0, holderLayout->indexOf(firstBox)), m_emptyLabel);
    m_emptyLabel->show();
    retranslate();
}

void MoreToolsPage::retranslate()
{
    if (m_emptyLabel)
        m_emptyLabel->setText(tr("No other tools are offered at the moment."));
}

bool MoreToolsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_emptyLabel && event->type() == QEvent::LanguageChange)
        retranslate();
    return QObject::eventFilter(watched, event);
}
