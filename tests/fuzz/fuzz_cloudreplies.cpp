// Replies of the iCloud backup service: sign-in, backup list, file list and
// file contents, then the unpacking of the downloaded files into a backup
// folder and the listing of what the cache holds. The input holds the
// replies between separator lines, in that order (the contents of the files
// in the order they are asked for); a reply starting with three digits and a
// space carries that status, else 200, and a first line "bytes a-b/n" after
// the status is its Content-Range. Each file is tried twice, so a broken
// download is resumed with a range request.
#include "CloudAccess.h"
#include "CloudHttp.h"
#include "DataTypeQuery.h"
#include "DownloadProgress.h"
#include "FuzzSupport.h"

#include <QDir>

namespace {

class Progress : public DownloadProgress {
public:
    qint64 cur = 0;
    void setTotal(qint64) override {}
    qint64 current() override { return cur; }
    bool setProgress(qint64 v) override
    {
        cur = v;
        return true;
    }
    bool addProgress(qint64 d) override { return setProgress(cur + d); }
};

class AnyKind : public DataTypeQuery {
public:
    bool query(const QSet<int>&, const DeviceBackup::_ICloudFile& f) override { return !f.relativePath.endsWith('x'); }
};

CloudHttp::Reply replyOf(const QByteArray& piece)
{
    CloudHttp::Reply r;
    r.status = 200;
    r.body = piece;
    if (piece.size() >= 4 && piece.at(3) == ' ') {
        bool ok = false;
        const int status = piece.left(3).toInt(&ok);
        if (ok) {
            r.status = status;
            r.body = piece.mid(4);
            const int eol = r.body.indexOf('\n');
            if (r.body.startsWith("bytes ") && eol > 0) {
                r.contentRange = r.body.left(eol);
                r.body = r.body.mid(eol + 1);
            }
        }
    }
    return r;
}

} // namespace

// The application exists before the first input, so that what it sets up
// once is not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApp();
    const QList<QByteArray> replies = fuzz::pieces(data, size);
    int nextContent = 3;
    CloudHttp::setTransportForTest([&](const CloudHttp::Request& request) {
        const QString path = request.url.path();
        if (path == QLatin1String("/auth"))
            return replyOf(replies.value(0));
        if (path == QLatin1String("/backups"))
            return replyOf(replies.value(1));
        if (path.endsWith(QLatin1String("/files")))
            return replyOf(replies.value(2));
        if (nextContent >= replies.size())
            return CloudHttp::Reply();  // nobody answers
        return replyOf(replies.value(nextContent++));
    });

    const QString root = fuzz::freshDir(QStringLiteral("cloud"));
    {
        CloudAccess cloud(root + QStringLiteral("/backups"), root + QStringLiteral("/data"));
        cloud.setServerUrl(QStringLiteral("http://127.0.0.1:9"));
        cloud.setConfigPath(root + QStringLiteral("/config"));
        Progress progress;
        if (cloud.auth(QStringLiteral("anna@example.org"), QStringLiteral("secret"), &progress) == CloudAccess::AuthOk
            && cloud.loadiCloudBackups(false, &progress)) {
            AnyKind query;
            const unsigned n = qMin(2u, cloud.getBackupCount());
            for (unsigned i = 0; i < n; ++i) {
                DeviceBackup* b = cloud.getBackup(i);
                if (!b || !cloud.initFiles2Download(b, &progress, QSet<int>{5, 7, 10}, &query))
                    continue;
                cloud.downloadDataFiles(b, &progress, 1, 2, 5);
                if (cloud.backupCanExtractFiles(b))
                    cloud.extractBackup(b, &progress, true);
            }
        }
    }
    {
        // What an earlier run left in the caches.
        CloudAccess later(root + QStringLiteral("/backups"), root + QStringLiteral("/data"));
        later.setConfigPath(root + QStringLiteral("/config"));
        later.loadCachedBackups(QStringList{root + QStringLiteral("/backups")});
        for (unsigned i = 0; i < later.getBackupCount(); ++i)
            (void)later.getBackup(i)->backupId();
    }
    CloudHttp::setTransportForTest(nullptr);
    return 0;
}
