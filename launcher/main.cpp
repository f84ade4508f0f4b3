// Starts the program and starts it again, in a fresh process, whenever it
// asks for a restart (exit code 741).

#include <cstdio>
#include <unistd.h>

extern "C" int main_entry(int argc, char** argv);

int main(int argc, char** argv)
{
    const int rc = main_entry(argc, argv);
    if (rc == 741) {
        execv("/proc/self/exe", argv);
        std::perror("restart failed");
        return 1;
    }
    return rc;
}
