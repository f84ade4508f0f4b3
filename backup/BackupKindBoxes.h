#pragma once
// The check boxes of the kinds of data a backup keeps, as a tree: "Select
// All" over three groups, each over its kinds. A box changed anywhere sets
// the boxes above it (checked, unchecked or partly) and below it; a click on
// a partly checked group or "Select All" makes it whole. Each kind box
// stands for one or more data type ids.

#include <QMap>
#include <QObject>
#include <QSet>
#include <QVector>

class QCheckBox;

class BackupKindBoxes : public QObject
{
    Q_OBJECT
public:
    BackupKindBoxes(QCheckBox* all, QObject* parent = nullptr);

    // `box` belongs to `group` and keeps the data types `ids`.
    void addKind(QCheckBox* box, QCheckBox* group, const QVector<int>& ids);
    // Connects the boxes once all are added, and checks them all.
    void begin();

    QList<QCheckBox*> groups() const { return m_groups; }
    QList<QCheckBox*> kinds() const { return m_groupOf.keys(); }
    // The data types of the checked kind boxes.
    QSet<int> checkedTypes() const;

private:
    void kindChanged(QCheckBox* box);
    void groupChanged(QCheckBox* group, int state);
    void allChanged(int state);
    void setAll(Qt::CheckState state);

    QCheckBox* m_all = nullptr;
    QList<QCheckBox*> m_groups;
    QMap<QCheckBox*, QCheckBox*> m_groupOf;
    QMap<int, QCheckBox*> m_boxOfType;
    bool m_groupGuard = false;
    bool m_allGuard = false;
};
