// Linked into every test program that can reach the secret store: remembered
// passwords are protected with an in-memory key, never the desktop's keyring.

#include "OsSecretStore.h"

namespace {

struct KeyStoreSeam {
    KeyStoreSeam() { os::useInMemoryKeyStoreForTests(); }
};

KeyStoreSeam g_keyStoreSeam;

} // namespace
