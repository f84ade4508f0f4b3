#pragma once
// Rules that sort the files of app containers into app photos, videos, audio
// and documents, read from "recovery.ini" at start-up.
//
// Format (INI, one group per kind: AppPhotos, AppVideos, AppAudio, AppDocument):
//   Extensions   = comma-separated file extensions, without dots, any case
//   ExcludePaths = comma-separated path fragments; a relative path containing
//                  one of them (any case) never belongs to the kind
// A [Common] group's ExcludePaths apply to every kind. Kinds missing from the
// file keep the built-in rules.

#include <QReadWriteLock>
#include <QString>
#include <QStringList>

class FileFilterConfiguration
{
public:
    enum Kind { AppPhoto, AppVideo, AppAudio, AppDocument, KindCount };

    static FileFilterConfiguration* instance();

    // Loads the rules; false (and the built-in rules) when the file is
    // missing or unreadable.
    bool init(const QString& iniPath);
    // Back to the built-in rules.
    void reset();

    static bool isAppPhoto(const QString& relativePath);
    static bool isAppVideo(const QString& relativePath);
    static bool isAppAudio(const QString& relativePath);
    static bool isAppDocument(const QString& relativePath);

    bool matches(Kind kind, const QString& relativePath) const;
    QStringList extensions(Kind kind) const;

private:
    FileFilterConfiguration();
    struct Rule {
        QStringList extensions;
        QStringList excludes;
    };
    mutable QReadWriteLock m_lock;
    Rule m_rules[KindCount];
    QStringList m_commonExcludes;
};
