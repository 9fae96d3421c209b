// Preloaded into the program by tests, as a disk that stalls would: the flush of a file whose path
// contains $MORVANE_TEST_HOLD_FSYNC makes the file $MORVANE_TEST_HELD and waits until that file is gone.
// Everything else goes straight to the C library.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    const char* hold = std::getenv("MORVANE_TEST_HOLD_FSYNC");
    const char* held = std::getenv("MORVANE_TEST_HELD");
    if (hold && held) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char path[PATH_MAX] = {};
        if (readlink(link, path, sizeof path - 1) > 0 && std::strstr(path, hold)) {
            close(open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            const timespec pause{0, 10'000'000};
            while (access(held, F_OK) == 0) nanosleep(&pause, nullptr);
        }
    }
    return real(fd);
}
