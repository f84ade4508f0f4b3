// Linked into every test program that can reach the volume list: working
// folders are placed only on the volume of the test's private home, never at
// the root of another volume of the machine (which may have more room).

#include "OsVolumes.h"

namespace {

struct VolumeSeam {
    VolumeSeam() { os::confineVolumesToHomeForTests(); }
};

VolumeSeam g_volumeSeam;

} // namespace
