/*
 * Keeps a three-level tree of check boxes in step and reads the chosen data type ids from it.
 * Changes travel by stateChanged: a kind reworks its group in kindChanged(), a group sets its
 * kinds and then the top box in groupChanged(), and the top box sets the groups through
 * allChanged() and setAll(). m_groupGuard and m_allGuard keep these signals from running back up
 * while a change goes down. Add the kinds first, then call begin() once, since it connects just
 * the boxes known by then.
 */
#include "BackupKindBoxes.h"

#include <QCheckBox>

#include <algorithm>

BackupKindBoxes::BackupKindBoxes(QCheckBox* all, QObject* parent)
    : QObject(parent)
    , m_all(all)
{
}

// A group is listed with its first kind, so groups() keeps the order of adding. An id given to two
// boxes belongs to the later one, as insert() replaces the entry.
void BackupKindBoxes::addKind(QCheckBox* box, QCheckBox* group, const QVector<int>& ids)
{
    m_groupOf.insert(box, group);
    if (!m_groups.contains(group))
        m_groups.append(group);
    for (int id : ids)
        m_boxOfType.insert(id, box);
}

void BackupKindBoxes::begin()
{
    for (QCheckBox* group : m_groups)
        connect(group, &QCheckBox::stateChanged, this, [this, group](int state) { groupChanged(group, state); });
    for (QCheckBox* box : m_groupOf.keys())
        connect(box, &QCheckBox::stateChanged, this, [this, box] { kindChanged(box); });
    connect(m_all, &QCheckBox::stateChanged, this, &BackupKindBoxes::allChanged);
    // Comes after the connections, so that the change runs through allChanged() and setAll() down
    // to the kinds.
    m_all->setCheckState(Qt::Checked);
}

QSet<int> BackupKindBoxes::checkedTypes() const
{
    QSet<int> types;
    for (auto it = m_boxOfType.cbegin(); it != m_boxOfType.cend(); ++it) {
        if (it.value()->checkState() == Qt::Checked)
            types.insert(it.key());
    }
    return types;
}

void BackupKindBoxes::kindChanged(QCheckBox* box)
{
    if (m_groupGuard)
        return;
    QCheckBox* group = m_groupOf.value(box);
    if (!group)
        return;
    bool anyChecked = false;
    bool anyUnchecked = false;
    for (auto it = m_groupOf.cbegin(); it != m_groupOf.cend(); ++it) {
        if (it.value() != group)
            continue;
        if (it.key()->checkState() == Qt::Unchecked)
            anyUnchecked = true;
        else
            anyChecked = true;
    }
    // With two of three kinds checked, both flags are set and the group becomes partly checked.
    // Its own signal then calls groupChanged(), which updates the top box.
    group->setCheckState(!anyUnchecked ? Qt::Checked : (!anyChecked ? Qt::Unchecked : Qt::PartiallyChecked));
}

void BackupKindBoxes::groupChanged(QCheckBox* group, int state)
{
    QList<QCheckBox*> children;
    for (auto it = m_groupOf.cbegin(); it != m_groupOf.cend(); ++it) {
        if (it.value() == group)
            children.append(it.key());
    }
    // Without the guard, the first child set below would call kindChanged(), which would make the
    // group partly checked while its other children still wait.
    m_groupGuard = true;
    if (state == Qt::Checked || state == Qt::Unchecked) {
        for (QCheckBox* c : children)
            c->setCheckState(Qt::CheckState(state));
    } else {
        // If kindChanged() made the group partly checked, its children are mixed and stay as they
        // are. A box that was once partly checked is tristate, so a click takes it from unchecked
        // to partly checked: no child is checked then, and the group goes on to checked.
        bool anyChecked = false;
        bool anyUnchecked = false;
        for (QCheckBox* c : children) {
            if (c->checkState() == Qt::Checked)
                anyChecked = true;
            else
                anyUnchecked = true;
        }
        // A click on a partly checked group lands here: make it whole.
        if (!anyChecked) {
            group->setCheckState(Qt::Checked);
            for (QCheckBox* c : children)
                c->setCheckState(Qt::Checked);
        } else if (!anyUnchecked) {
            group->setCheckState(Qt::Unchecked);
            for (QCheckBox* c : children)
                c->setCheckState(Qt::Unchecked);
        }
    }
    m_groupGuard = false;
    // During setAll() the top box already has its final state, and a count of groups only half
    // updated would overwrite it.
    if (!m_allGuard) {
        const bool all = std::all_of(m_groups.begin(), m_groups.end(),
                                     [](QCheckBox* g) { return g->checkState() == Qt::Checked; });
        const bool none = std::all_of(m_groups.begin(), m_groups.end(),
                                      [](QCheckBox* g) { return g->checkState() == Qt::Unchecked; });
        m_allGuard = true;
        m_all->setCheckState(all ? Qt::Checked : (none ? Qt::Unchecked : Qt::PartiallyChecked));
        m_allGuard = false;
    }
}

void BackupKindBoxes::setAll(Qt::CheckState state)
{
    m_allGuard = true;
    m_all->setCheckState(state);
    for (QCheckBox* g : m_groups)
        g->setCheckState(state);
    m_allGuard = false;
}

void BackupKindBoxes::allChanged(int state)
{
    if (m_allGuard)
        return;
    if (state == Qt::Checked || state == Qt::Unchecked) {
        setAll(Qt::CheckState(state));
        return;
    }
    for (QCheckBox* g : m_groups) {
        if (g->checkState() == Qt::PartiallyChecked)
            return;
    }
    // A click on a partly checked "Select All" lands here: make it whole.
    const bool allUnchecked = std::all_of(m_groups.begin(), m_groups.end(),
                                          [](QCheckBox* g) { return g->checkState() == Qt::Unchecked; });
    const bool allChecked = std::all_of(m_groups.begin(), m_groups.end(),
                                        [](QCheckBox* g) { return g->checkState() == Qt::Checked; });
    if (allUnchecked)
        setAll(Qt::Checked);
    else if (allChecked)
        setAll(Qt::Unchecked);
}
