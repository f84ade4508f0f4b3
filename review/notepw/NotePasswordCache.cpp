/*
 * Add and get lower-case the UDID alike and hold the same mutex, so get hands out a snapshot that
 * later additions leave unchanged.
 */
#include "NotePasswordCache.h"

#include <QMutexLocker>

NotePasswordCache* NotePasswordCache::instance()
{
    static NotePasswordCache cache;
    return &cache;
}

void NotePasswordCache::add(const QString& udid, const QSet<QString>& passwords)
{
    QMutexLocker lock(&m_mutex);
    m_passwords[udid.toLower()].unite(passwords);
}

QSet<QString> NotePasswordCache::get(const QString& udid) const
{
    QMutexLocker lock(&m_mutex);
    return m_passwords.value(udid.toLower());
}
