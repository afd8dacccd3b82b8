#pragma once

// Driving the real client on a private X server as a person would: starting
// it with its standard error kept in a log, finding its windows, moving the
// pointer, clicking, typing and pressing keys with xdotool, and running the
// helper programs a scenario needs. Everything acts on the display in
// $DISPLAY, which the test's XvfbDisplay has set.
#include <sys/types.h>

#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zunvo::test {

// Runs a program to its end; its standard output, or nothing when it could
// not start, failed or took longer than `limit`.
std::optional<std::string> RunProgram(
    const std::string& program, const QStringList& arguments, std::chrono::milliseconds limit,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// A shell command's standard output.
std::string ShellOutput(const std::string& command);
// Whether a shell command succeeded.
bool ShellSucceeds(const std::string& command);

// A top-level X window and where it is on the screen.
struct Geometry {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> GeometryOf(unsigned long window);
// The visible windows of a process, with their geometry.
std::vector<Geometry> WindowsOf(pid_t pid);
// The visible window of `pid` of exactly this size.
std::optional<Geometry> WaitForWindow(pid_t pid, int width, int height,
                                      std::chrono::milliseconds limit);
// The first visible window of `pid` at least this large: its main window.
std::optional<Geometry> WaitForMainWindow(pid_t pid, std::chrono::milliseconds limit,
                                          int minWidth = 700, int minHeight = 400);
// Whether the window is no longer shown.
bool WindowGone(unsigned long window);

// Moves the pointer and clicks `button` `count` times. No --sync on the move:
// xdotool waits for a movement that never comes when the pointer is already
// there (a second click on the same control).
void ClickAt(int x, int y, int button = 1, int count = 1);
// Clicks the middle of a rectangle given in the window's coordinates.
template <typename Rect>
void ClickCentre(const Geometry& window, const Rect& rect, int button = 1, int count = 1) {
    ClickAt(window.x + (rect.left + rect.right) / 2, window.y + (rect.top + rect.bottom) / 2,
            button, count);
}
void Type(const std::string& text);
void Key(const std::string& keys);

// The real client, started with `arguments` and its standard error written
// to `log` (made afresh). It is stopped (SIGTERM, then SIGKILL) when the
// object goes, unless it has ended before.
class ClientProcess {
public:
    ClientProcess(std::filesystem::path log, const std::vector<std::string>& arguments = {});
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    pid_t Pid() const { return pid_; }
    const std::filesystem::path& Log() const { return log_; }
    // Ends the client now; its wait status, or -1 when it had to be killed.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    std::filesystem::path log_;
};

// The seconds of every "time HH:MM:SS/..." line the play panel logged.
std::vector<int> TimeLabelSeconds(const std::string& log);

// The longest stall a stall log names ("<time> stall <ms> ms, ..."): its
// length and its line; {0, "none"} when the log has none.
std::pair<int, std::string> LongestStall(const std::filesystem::path& log);
// The same for the text of a stall log (some of its lines).
std::pair<int, std::string> LongestStallIn(const std::string& text);

}  // namespace zunvo::test
