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

// Shortens the columns of `which` in `widths`, never below their `floors`,
// until the whole fits `available` or they are all at their floors: the
// widest first, down to a common level (the highest whose total fits), what
// the integer level leaves going back to the first shortened ones.
void shortenTo(QVector<int>& widths, const QVector<int>& floors, const QVector<bool>& which, int available)
{
    int excess = sum(widths) - available;
    if (excess <= 0)
        return;
    int eligibleTotal = 0;
    int floorTotal = 0;
    int high = 0;
    for (int i = 0; i < widths.size(); ++i) {
        if (!which.at(i) || widths.at(i) <= floors.at(i))
            continue;
        eligibleTotal += widths.at(i);
        floorTotal += floors.at(i);
        high = qMax(high, widths.at(i));
    }
    if (eligibleTotal == 0)
        return;
    const int target = eligibleTotal - excess;
    auto shortened = [&](int i, int level) {
        return (which.at(i) && widths.at(i) > floors.at(i)) ? qMax(floors.at(i), qMin(widths.at(i), level))
                                                            : widths.at(i);
    };
    if (target <= floorTotal) {
        for (int i = 0; i < widths.size(); ++i)
            widths[i] = shortened(i, 0);
        return;
    }
    auto total = [&](int level) {
        int t = 0;
        for (int i = 0; i < widths.size(); ++i)
            if (which.at(i) && widths.at(i) > floors.at(i))
                t += shortened(i, level);
        return t;
    };
    int low = 0;
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (total(mid) <= target)
            low = mid;
        else
            high = mid - 1;
    }
    const QVector<int> before = widths;
    for (int i = 0; i < widths.size(); ++i)
        widths[i] = shortened(i, low);
    int rest = available - sum(widths);
    for (int i = 0; i < widths.size() && rest > 0; ++i) {
        const int more = qMin(rest, before.at(i) - widths.at(i));
        if (more > 0) {
            widths[i] += more;
            rest -= more;
        }
    }
}

} // namespace

QVector<int> fit(const QVector<int>& shares, const QVector<int>& needs, const QVector<bool>& flexible,
                 int available, int minimum, const Naming& naming,
                 const QVector<int>& readableWidths)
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
        const bool hasNaming = naming.column >= 0 && naming.column < n;
        QVector<bool> first(n, false);
        QVector<int> readable(n);
        for (int i = 0; i < n; ++i) {
            const bool namingCol = hasNaming && i == naming.column;
            // The name and the long texts give way; the short fields
            // (dates, numbers) keep all they need.
            first[i] = namingCol || flexible.value(i);
            readable[i] = first.at(i)
                ? qMax(minimum, qMin(need.at(i), namingCol ? naming.readable : readableWidths.value(i)))
                : need.at(i);
        }
        QVector<int> width = need;
        // The long texts to a few characters and their titles, the name to
        // its readable width. What still does not fit is scrolled to: a cut
        // date or a headless column reads as something else.
        shortenTo(width, readable, first, available);
        return width;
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
