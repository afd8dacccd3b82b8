// Times what a person sees: clicks a point of a window (through xdotool, as
// a real X input event) and measures until a pixel of that window shows a
// given colour. Prints the milliseconds from the click to the paint, or
// "timeout".
//
//   paint_probe WINDOW CLICK_X CLICK_Y PROBE_X PROBE_Y RRGGBB [TIMEOUT_MS]
//
// Coordinates are relative to the window; the colour matches within a small
// tolerance per channel.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace {

bool Near(unsigned long pixel, unsigned long wanted) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((wanted >> shift) & 0xFF);
        if (std::abs(a - b) > 12) {
            return false;
        }
    }
    return true;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: paint_probe WINDOW CLICK_X CLICK_Y PROBE_X PROBE_Y RRGGBB "
                     "[TIMEOUT_MS]\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const std::string clickX = argv[2];
    const std::string clickY = argv[3];
    const int probeX = std::atoi(argv[4]);
    const int probeY = std::atoi(argv[5]);
    const unsigned long wanted = std::strtoul(argv[6], nullptr, 16);
    const int timeoutMs = argc > 7 ? std::atoi(argv[7]) : 30000;

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "paint_probe: no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    // The screen is read at the probe point's place on the root window, which
    // is always readable, whatever the window's own visual.
    const Window root = DefaultRootWindow(display);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, root, probeX, probeY, &rootX, &rootY, &child)) {
        std::fprintf(stderr, "paint_probe: the window is not on this screen\n");
        return 2;
    }
    const std::string windowText = std::to_string(window);
    const char* click[] = {"xdotool",      "mousemove",    "--window", windowText.c_str(),
                           clickX.c_str(), clickY.c_str(), "click",    "1",
                           nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(click), environ) != 0) {
        std::fprintf(stderr, "paint_probe: xdotool could not be started\n");
        return 2;
    }
    bool reaped = false;
    while (true) {
        if (!reaped && waitpid(pid, nullptr, WNOHANG) == pid) {
            reaped = true;
        }
        if (XImage* image = XGetImage(display, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap)) {
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            if (Near(pixel, wanted)) {
                break;
            }
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > std::chrono::milliseconds(timeoutMs)) {
            std::printf("timeout\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    if (!reaped) {
        waitpid(pid, nullptr, 0);
    }
    std::printf("%.1f\n", elapsed.count() / 1000.0);
    XCloseDisplay(display);
    return 0;
}
