// Starts a program and prints the milliseconds from its exec to the mapping of
// its first top-level window on the X server named by DISPLAY, then ends it.
// Usage: kelm_startup_probe PROGRAM [ARGUMENT...]
// Meant for a private virtual X server on which nothing else maps windows: the
// first top-level window that any client maps counts, so a program started by a
// loader (Wine's, for a Windows program) is timed whichever process maps it.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>

#include <csignal>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr auto kTimeout = std::chrono::seconds(60);

// Ends the child and reaps it.
void endChild(pid_t child)
{
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    // Watching before the program starts, so that no mapping can be missed.
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        ::close(ConnectionNumber(display));
        ::execv(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }

    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Menus and tool tips are override-redirect windows: not the program's window.
            if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
                const std::chrono::duration<double, std::milli> elapsed =
                    std::chrono::steady_clock::now() - start;
                std::printf("%.1f\n", elapsed.count());
                endChild(child);
                XCloseDisplay(display);
                return 0;
            }
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before it showed a window\n", argv[1]);
            return 1;
        }
        if (std::chrono::steady_clock::now() - start > kTimeout) {
            std::fprintf(stderr, "%s showed no window in %lld s\n", argv[1],
                         static_cast<long long>(kTimeout.count()));
            endChild(child);
            return 1;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval tick{0, 10000}; // also notices a child that ended
        ::select(fd + 1, &readable, nullptr, nullptr, &tick);
    }
}
