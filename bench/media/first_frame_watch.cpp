// Watches a small square of the X screen until it shows a colour, then
// prints the wall-clock time (milliseconds since the epoch) of the first
// sight. Used to time "the first video frame is on the screen" the same way
// for the client and for mpv.
//
//   first_frame_watch X Y RRGGBB [TIMEOUT_MS]
//
// Exit status 0 when seen, 1 on time-out, 2 on bad use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kSquare = 6;      // pixels each way around the point
constexpr int kTolerance = 40;  // per channel: scaling and YUV rounding

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Near(unsigned long pixel, int r, int g, int b) {
    const int pr = static_cast<int>((pixel >> 16) & 0xFF);
    const int pg = static_cast<int>((pixel >> 8) & 0xFF);
    const int pb = static_cast<int>(pixel & 0xFF);
    return std::abs(pr - r) <= kTolerance && std::abs(pg - g) <= kTolerance &&
           std::abs(pb - b) <= kTolerance;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s X Y RRGGBB [TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const unsigned long colour = std::strtoul(argv[3], nullptr, 16);
    const int r = static_cast<int>((colour >> 16) & 0xFF);
    const int g = static_cast<int>((colour >> 8) & 0xFF);
    const int b = static_cast<int>(colour & 0xFF);
    const long long limit = NowMs() + (argc > 4 ? std::atoll(argv[4]) : 30000);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    while (NowMs() < limit) {
        XImage* image = XGetImage(display, root, x - kSquare, y - kSquare, 2 * kSquare, 2 * kSquare,
                                  AllPlanes, ZPixmap);
        if (image != nullptr) {
            int matching = 0;
            for (int j = 0; j < 2 * kSquare; ++j) {
                for (int i = 0; i < 2 * kSquare; ++i) {
                    matching += Near(XGetPixel(image, i, j), r, g, b) ? 1 : 0;
                }
            }
            XDestroyImage(image);
            // Most of the square, so a half-drawn frame does not count.
            if (matching * 10 >= 4 * kSquare * kSquare * 9) {
                std::printf("%lld\n", NowMs());
                XCloseDisplay(display);
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(display);
    return 1;
}
