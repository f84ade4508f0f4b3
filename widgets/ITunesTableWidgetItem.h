#pragma once
// A table item that sorts by the number stored under Qt::UserRole + 1, never
// by its text: the backup tables keep a time (or their own sort number) there
// while showing a formatted date.

#include <QTableWidgetItem>

class ITunesTableWidgetItem : public QTableWidgetItem {
public:
    explicit ITunesTableWidgetItem(const QString& text)
        : QTableWidgetItem(text)
    {
    }

    bool operator<(const QTableWidgetItem& other) const override
    {
        // Sizes in bytes and version keys go past 2^32, so the whole value is
        // compared; toULongLong() gives 0 for data that does not convert.
        const qulonglong mine = data(Qt::UserRole + 1).toULongLong();
        const qulonglong theirs = other.data(Qt::UserRole + 1).toULongLong();
        return mine < theirs;
    }
};
