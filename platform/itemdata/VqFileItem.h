#pragma once
// A row that stands for a file (photo, video, audio, document, vCard) or for
// a folder of such rows (the files of one app). Its thumbnail and photo
// details are filled by a loader thread while the screen reads them: the
// loader writes the thumbnail and details first and publishes them by
// setting the loaded flag (release); readers check the flag (acquire).

#include "VqAbstractItem.h"

#include <QImage>

class VqFileItem : public VqAbstractItem {
public:
    enum FileType { Photo = 0, Video = 1, Audio = 2, Other = 3, Folder = 4, VCard = 5 };

    struct DetailInfo {
        bool noDetail = false; // no detail pop-up is offered while set
        QString format;
        QString dateTaken;
        QString placeTaken;
        QString cameraModel;
    };

    // values: the row's column texts, value(0) being the file name.
    VqFileItem(const QStringList& values, int fileType, const QString& filePath,
               qint64 size = 0, int flags = 0);
    // The same from a list written in place: the texts are copied once, into the row.
    VqFileItem(std::initializer_list<QString> values, int fileType, const QString& filePath,
               qint64 size = 0, int flags = 0);
    // The same with the sort values of the first columns (as VqAbstractItem
    // takes them), in the row's one allocation instead of grown afterwards.
    VqFileItem(std::initializer_list<QString> values, std::initializer_list<QVariant> sortValues, int fileType,
               const QString& filePath, qint64 size = 0, int flags = 0);
    ~VqFileItem() override;

    int fileType() const { return m_fileType; }
    bool isFolder() const { return m_fileType == Folder; }
    bool isImage() const { return m_fileType == Photo; }
    bool isVideo() const { return m_fileType == Video; }

    QString filePath() const { return m_filePath; }
    // A smaller picture extracted by the scan (video frame, HEIC preview), or "".
    QString thumbFilePath() const { return m_thumbFilePath; }
    void setThumbFilePath(const QString& path) { m_thumbFilePath = path; }

    // The loaded thumbnail, else the default picture (null when neither).
    QImage* thumbnail() const;
    // Takes ownership (null allowed). Counted against the thumbnail memory
    // budget; may later be dropped again, which clears the loaded flag.
    void setThumbnail(QImage* image);
    // The picture shown until a thumbnail is loaded; not owned.
    void setThumbnailDefault(QImage* image);
    QImage* thumbnailDefault() const { return m_default.load(std::memory_order_acquire); }
    bool thumbnailLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    void setThumbnailLoaded(bool loaded);

    const DetailInfo& detailInfo() const { return m_detail; }
    DetailInfo& detailInfoToUpdate() { return m_detail; }

    bool flag(int bit) const override;
    void setFlag(bool on, int bit) override;
    int subItemCount() const override;

private:
    friend class VqData;
    friend class VqThumbnailCache;
    void init(qint64 size);
    // Drops the thumbnail (user-interface thread, from the cache).
    void evictThumbnail();

    int m_fileType;
    QString m_filePath;
    QString m_thumbFilePath;
    std::atomic<QImage*> m_thumb{nullptr};
    std::atomic<QImage*> m_default{nullptr};
    std::atomic<bool> m_loaded{false};
    DetailInfo m_detail;
    QVector<VqAbstractItem*>* m_children = nullptr; // folders only; owned
};
