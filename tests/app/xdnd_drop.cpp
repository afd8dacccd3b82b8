/*
 * Drops local files on an X window by playing the XDND source over a display connection of its
 * own: a hidden 1x1 window owns XdndSelection, Enter and Position go to the target, and the drop
 * goes on only if the target's Status accepts. After Drop, the loop answers the target's selection
 * requests with the files as a text/uri-list until Finished arrives. RunEvents bounds each wait,
 * and DropFilesOnWindow returns an empty string on success or a sentence naming the step that
 * failed.
 */
#include "xdnd_drop.h"

#include <poll.h>

#include <QUrl>
#include <chrono>
#include <functional>

// After Qt: Xlib's macros (None, Bool...) would break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zunvo::test {

namespace {

using Clock = std::chrono::steady_clock;

// Closes the display on every return path of DropFilesOnWindow, the early error returns included.
struct DisplayCloser {
    Display* display;
    ~DisplayCloser() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

// Handles events until `done` holds or the limit passes.
bool RunEvents(Display* display, std::chrono::milliseconds limit,
               const std::function<bool(XEvent&)>& handle) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (handle(event)) {
                return true;
            }
        }
        // Sleeps at most 20 ms for new data on the connection, so the loop neither spins nor
        // misses the limit by more than that.
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    return false;
}

// Five longs in format 32 fill the whole client message; with no event mask it goes to the client
// that created `target`, and the flush sends it before the caller starts waiting.
void SendClientMessage(Display* display, Window target, Atom type, long a, long b, long c, long d,
                       long e) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = d;
    event.xclient.data.l[4] = e;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

std::string DropFilesOnWindow(unsigned long target, int x, int y,
                              const std::vector<std::string>& files) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return "cannot open the display";
    }
    DisplayCloser closer{display};
    const Window root = DefaultRootWindow(display);
    // XDND messages name this window as the sender, the target answers to it, and it owns the
    // selection the data is read through.
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    // Lets the property write below raise a PropertyNotify, the only way here to learn a real
    // server timestamp.
    XSelectInput(display, source, PropertyChangeMask);
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    const Atom xdndEnter = atom("XdndEnter");
    const Atom xdndPosition = atom("XdndPosition");
    const Atom xdndStatus = atom("XdndStatus");
    const Atom xdndDrop = atom("XdndDrop");
    const Atom xdndFinished = atom("XdndFinished");
    const Atom xdndSelection = atom("XdndSelection");
    const Atom xdndActionCopy = atom("XdndActionCopy");
    const Atom uriList = atom("text/uri-list");

    // A server timestamp, taken from a property change of our own window.
    XChangeProperty(display, source, atom("ZUNVO_TIME"), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(""), 0);
    // Stays CurrentTime if no PropertyNotify comes within two seconds.
    Time now = CurrentTime;
    RunEvents(display, std::chrono::seconds(2), [&](XEvent& event) {
        if (event.type == PropertyNotify) {
            now = event.xproperty.time;
            return true;
        }
        return false;
    });
    XSetSelectionOwner(display, xdndSelection, source, now);

    std::string list;
    for (const std::string& file : files) {
        list +=
            QUrl::fromLocalFile(QString::fromStdString(file)).toEncoded().toStdString() + "\r\n";
    }

    // The top byte of data.l[1] is the protocol version, 5; bit 0 left clear says the types fit in
    // l[2..4], here uri-list alone.
    SendClientMessage(display, target, xdndEnter, static_cast<long>(source), 5L << 24,
                      static_cast<long>(uriList), None, None);
    // x goes in the high 16 bits and y in the low 16: x=640, y=400 packs to 640*65536+400 =
    // 41943440.
    SendClientMessage(display, target, xdndPosition, static_cast<long>(source), 0,
                      (static_cast<long>(x) << 16) | y, static_cast<long>(now),
                      static_cast<long>(xdndActionCopy));
    bool accepted = false;
    if (!RunEvents(display, std::chrono::seconds(5), [&](XEvent& event) {
            if (event.type == ClientMessage && event.xclient.message_type == xdndStatus) {
                // Bit 0 of a Status message's second long is the target's accept flag.
                accepted = (event.xclient.data.l[1] & 1) != 0;
                return true;
            }
            return false;
        })) {
        return "the window never answered the drag";
    }
    if (!accepted) {
        return "the window refused the drag";
    }

    // Carries the same timestamp the selection was taken with, so the target asks for the data of
    // this drop.
    SendClientMessage(display, target, xdndDrop, static_cast<long>(source), 0,
                      static_cast<long>(now), 0, 0);
    bool finished = false;
    RunEvents(display, std::chrono::seconds(10), [&](XEvent& event) {
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // A reply with no property tells the requestor its target type was refused; only
            // text/uri-list is given.
            reply.xselection.property = None;
            if (request.target == uriList) {
                // A requestor that names no property gets the data under the target's atom, as the
                // ICCCM allows.
                const Atom property = request.property != None ? request.property : request.target;
                XChangeProperty(display, request.requestor, property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()),
                                static_cast<int>(list.size()));
                reply.xselection.property = property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == xdndFinished) {
            finished = true;
            return true;
        }
        return false;
    });
    // Destroying the owner window also gives up ownership of XdndSelection.
    XDestroyWindow(display, source);
    XFlush(display);
    return finished ? std::string() : "the window never finished the drop";
}

}  // namespace zunvo::test
