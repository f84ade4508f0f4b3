/*
 * Exports the program's start under the plain C name main_entry.
 */
#include "MainEntry.h"

extern "C" __attribute__((visibility("default"))) int main_entry(int argc, char** argv)
{
    return runMainEntry(argc, argv);
}
