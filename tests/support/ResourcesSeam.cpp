// Linked into every test program that can reach the resource locations: the
// tests choose their resources folder through KALDERON_RESOURCES (read on
// every look-up, so a test may switch folders between cases). The shipped
// program has no such switch and always uses the folder beside it.

#include "ResourcePaths.h"

#include <QString>
#include <QtGlobal>

namespace {

QString resourcesFromEnvironment()
{
    return QString::fromLocal8Bit(qgetenv("KALDERON_RESOURCES"));
}

struct ResourcesSeam {
    ResourcesSeam() { resourcepaths::setResourcesFolderChooser(&resourcesFromEnvironment); }
};

ResourcesSeam g_resourcesSeam;

} // namespace
