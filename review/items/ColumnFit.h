#pragma once
// Shares the width of a table among its columns: every column gets at least
// what its content needs (so dates, numbers and short fields are never cut),
// the kind's template decides how room to spare is shared, and the whole
// never exceeds the table, so no horizontal scroll bar appears.
//
// When the contents do not fit together, columns give way in this order,
// the widest first within each step:
//  1. the long texts (flexible columns: addresses, notes, message texts)
//     down to a few readable characters, and the column naming the row (a
//     name or title) down to its readable width;
//  2. the short fields (dates, numbers) down to a few characters;
//  3. all columns but the naming one alike, down to the least width;
//  4. last of all the naming column.
// So the user can always tell the rows apart by what names them.

#include <QVector>

namespace columnfit {

struct Naming {
    int column = -1;   // the column that names a row; -1: none
    int readable = 0;  // the width it keeps until only it is left to shorten
};

// shares: the template's parts (any scale; missing or all zero = equal);
// needs: what each column's content needs; flexible: columns that may be
// shortened first (missing = none); available: the width the columns share;
// minimum: the narrowest a column may get; readable: the width each of the
// other columns keeps in steps 1 and 2 (a few characters and its title;
// missing: the minimum). Returns one width per column
// of `needs`, whose sum is at most `available` unless even `minimum` for
// every column does not fit.
QVector<int> fit(const QVector<int>& shares, const QVector<int>& needs, const QVector<bool>& flexible,
                 int available, int minimum, const Naming& naming = Naming(),
                 const QVector<int>& readable = QVector<int>());

} // namespace columnfit
