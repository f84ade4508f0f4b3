#include "ColumnFit.h"

#include <QtGlobal>

#include <algorithm>
#include <numeric>

namespace columnfit {

namespace {

int sum(const QVector<int>& v)
{
    return std::accumulate(v.cbegin(), v.cend(), 0);
}

// Widths when the needs themselves do not fit: columns that need less than
// a common level keep their need, the others get the level. The level is
// the highest one whose total fits.
QVector<int> levelled(const QVector<int>& needs, int available, int minimum)
{
    if (needs.isEmpty())
        return {};
    auto total = [&](int level) {
        int t = 0;
        for (int n : needs)
            t += qMax(minimum, qMin(n, level));
        return t;
    };
    int low = minimum;
    int high = *std::max_element(needs.cbegin(), needs.cend());
    if (total(low) > available) {
        return QVector<int>(needs.size(), minimum);
    }
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (total(mid) <= available)
            low = mid;
        else
            high = mid - 1;
    }
    QVector<int> out;
    for (int n : needs)
        out << qMax(minimum, qMin(n, low));
    // What the integer level leaves goes to the first shortened columns.
    int rest = available - sum(out);
    for (int i = 0; i < out.size() && rest > 0; ++i) {
        const int more = qMin(rest, qMax(minimum, needs.at(i)) - out.at(i));
        if (more > 0) {
            out[i] += more;
            rest -= more;
        }
    }
    return out;
}

} // namespace

QVector<int> fit(const QVector<int>& shares, const QVector<int>& needs, const QVector<bool>& flexible,
                 int available, int minimum)
{
    const int n = needs.size();
    if (n == 0)
        return {};
    available = qMax(0, available);
    minimum = qMax(0, minimum);
    QVector<int> parts;
    for (int i = 0; i < n; ++i)
        parts << qMax(0, shares.value(i));
    if (sum(parts) <= 0)
        parts.fill(1);
    const qint64 partTotal = sum(parts);

    QVector<int> need;
    for (int v : needs)
        need << qMax(minimum, v);
    if (sum(need) > available) {
        // The fixed columns keep what they need when the flexible ones can
        // give up enough, each down to the minimum.
        QVector<int> flexibleNeeds;
        int fixedTotal = 0;
        for (int i = 0; i < n; ++i) {
            if (flexible.value(i))
                flexibleNeeds << need.at(i);
            else
                fixedTotal += need.at(i);
        }
        if (flexibleNeeds.isEmpty() || fixedTotal + flexibleNeeds.size() * minimum > available)
            return levelled(need, available, minimum);
        const QVector<int> shortened = levelled(flexibleNeeds, available - fixedTotal, minimum);
        QVector<int> out;
        int next = 0;
        for (int i = 0; i < n; ++i)
            out << (flexible.value(i) ? shortened.at(next++) : need.at(i));
        return out;
    }

    // Start from the template's share; a column whose content needs more
    // gets that, and the room it takes comes from the columns whose share
    // is above their need, in proportion to that slack.
    QVector<int> width;
    for (int i = 0; i < n; ++i)
        width << qMax(need.at(i), int(qint64(available) * parts.at(i) / partTotal));
    int excess = sum(width) - available;
    if (excess > 0) {
        QVector<int> slack;
        for (int i = 0; i < n; ++i)
            slack << width.at(i) - need.at(i);
        const qint64 slackTotal = sum(slack);
        int taken = 0;
        for (int i = 0; i < n; ++i) {
            const int cut = int(qint64(excess) * slack.at(i) / slackTotal);
            width[i] -= cut;
            taken += cut;
        }
        // Rounding leftovers, from the columns with slack still left.
        for (int i = 0; i < n && taken < excess; ++i) {
            const int cut = qMin(excess - taken, width.at(i) - need.at(i));
            width[i] -= cut;
            taken += cut;
        }
    }
    return width;
}

} // namespace columnfit
