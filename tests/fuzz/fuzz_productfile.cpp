// The product file ("product.ini"): product values and per-language edition
// values.
#include "FuzzSupport.h"
#include "JxProductInfo.h"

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
    JxProductInfo* p = JxProductInfo::instance();
    if (!p->load(fuzz::writeInput(data, size, QStringLiteral("product.ini"))))
        return 0;
    (void)p->productName();
    (void)p->productVersion();
    (void)p->getProductId(1);
    (void)p->defaultLanguage();
    (void)p->extendParam(QStringLiteral("feedbackUrl"), QString());
    (void)p->extendParam(QStringLiteral("buyUrl"), QStringLiteral("de"));
    (void)p->isSupportAutoUpdate();
    return 0;
}
