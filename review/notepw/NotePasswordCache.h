#pragma once
// Notes passwords that opened at least one locked note, per device (the
// lower-cased UDID), for the rest of the program's run. Kept in memory only:
// never written to a file, a setting or the log.

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>

class NotePasswordCache {
public:
    static NotePasswordCache* instance();

    // Unites the passwords into the device's entry.
    void add(const QString& udid, const QSet<QString>& passwords);
    // A copy of the device's passwords; empty when none.
    QSet<QString> get(const QString& udid) const;

private:
    NotePasswordCache() = default;
    mutable QMutex m_mutex;
    QMap<QString, QSet<QString>> m_passwords;
};
