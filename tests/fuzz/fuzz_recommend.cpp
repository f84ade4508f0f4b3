// The recommendation document from the server (pictures, texts and address
// per language).
#include "FuzzSupport.h"
#include "JxRecommend.h"
#include "JxSettings.h"

#include <QPixmap>

// The application exists before the first input, so that what it sets up
// once is not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureGuiApp();
    JxSettings::instance()->setFileName(fuzz::scratchDir() + QStringLiteral("/settings.ini"));
    JxRecommend::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JxRecommend* r = JxRecommend::instance();
    if (r->loadXml(fuzz::bytes(data, size))) {
        // A document with the id of the one before is used from the next
        // start on: read what that start reads, so each input is judged on
        // its own data.
        r->reloadFromSettings();
        (void)r->isHidden();
        (void)r->title();
        (void)r->tips();
        (void)r->link();
        float scale = 1;
        (void)r->pixmapForScreen(&scale).size();
    }
    return 0;
}
