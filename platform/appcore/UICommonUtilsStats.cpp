// Usage statistics of UICommonUtils. Placeholders until the statistics
// module brings the reporter; replace this file with it.

#include "UICommonUtils.h"

void UICommonUtils::reportModule(int)
{
}

void UICommonUtils::reportICloudTypes(const QSet<int>&)
{
}
