// The "More tools" product list as the server sent it (kept as rec2.xml and
// read at the next start): products, languages and their icons.
#include "FuzzSupport.h"
#include "moretools/RecommendHelper.h"

#include <QDir>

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
    const QString dir = RecommendHelper::recDir();
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/rec2.xml"));
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    RecommendHelper helper;
    for (const QString& id : helper.productIds()) {
        (void)helper.product(id, QStringLiteral("en"));
        (void)helper.product(id, QStringLiteral("de"));
    }
    return 0;
}
