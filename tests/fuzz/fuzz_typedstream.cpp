// The typedstream of an archived NSAttributedString: the "attributedBody"
// of messages in sms.db.
#include "collect/CollectUtil.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)Collect::typedStreamText(fuzz::bytes(data, size));
    return 0;
}
