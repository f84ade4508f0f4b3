#pragma once
// Shares the width of a table among its columns: every column gets at least
// what its content needs (so dates, numbers and short fields are never cut),
// the kind's template decides how room to spare is shared, and the whole
// never exceeds the table, so no horizontal scroll bar appears. When the
// contents do not fit together, the flexible columns (long texts such as
// addresses, notes or message texts) are shortened first, the widest of them
// first; only when even that is not enough are all columns shortened alike.

#include <QVector>

namespace columnfit {

// shares: the template's parts (any scale; missing or all zero = equal);
// needs: what each column's content needs; flexible: columns that may be
// shortened first (missing = none); available: the width the columns share;
// minimum: the narrowest a column may get. Returns one width per column of
// `needs`, whose sum is at most `available` unless even `minimum` for every
// column does not fit.
QVector<int> fit(const QVector<int>& shares, const QVector<int>& needs, const QVector<bool>& flexible,
                 int available, int minimum);

} // namespace columnfit
