#pragma once
// Shares the width of a table among its columns: every column gets at least
// what its content needs when that fits, the kind's template decides how
// room to spare is shared, and the whole does not exceed the table.
//
// When the contents do not fit together, the long texts (flexible columns:
// addresses, notes, message texts) give way down to a few readable
// characters and their titles, and the column naming the row (a name or
// title) down to its readable width, the widest first. The short fields
// (dates, numbers) never give way, nor does any column's title: when even
// that does not fit, the table scrolls sideways instead of cutting them, and
// the detail pane beside it shows every field of the row whole.

#include <QVector>

namespace columnfit {

struct Naming {
    int column = -1;   // the column that names a row; -1: none
    int readable = 0;  // the width it keeps until only it is left to shorten
};

// shares: the template's parts (any scale; missing or all zero = equal);
// needs: what each column's content (and its title) needs; flexible: columns
// that may be shortened (missing = none); available: the width the columns
// share; minimum: the narrowest a column may get; readable: the width each
// long text keeps (a few characters and its title; missing: the minimum).
// Returns one width per column of `needs`, whose sum is at most `available`
// unless the short fields, the readable name and the long texts' readable
// widths do not fit together.
QVector<int> fit(const QVector<int>& shares, const QVector<int>& needs, const QVector<bool>& flexible,
                 int available, int minimum, const Naming& naming = Naming(),
                 const QVector<int>& readable = QVector<int>());

} // namespace columnfit
