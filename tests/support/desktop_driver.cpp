#include "support/desktop_driver.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "support/test_env.h"

extern char** environ;

namespace zunvo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<std::string> RunProgram(const std::string& program, const QStringList& arguments,
                                      std::chrono::milliseconds limit,
                                      const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromStdString(program), arguments);
    if (!process.waitForFinished(static_cast<int>(limit.count())) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    return process.readAllStandardOutput().toStdString();
}

std::string ShellOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        pclose(pipe);
    }
    return text;
}

bool ShellSucceeds(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::optional<Geometry> GeometryOf(unsigned long window) {
    std::istringstream lines(ShellOutput("xdotool getwindowgeometry --shell " +
                                         std::to_string(window) + " 2>/dev/null"));
    Geometry g;
    g.window = window;
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        int* field = key == "X"        ? &g.x
                     : key == "Y"      ? &g.y
                     : key == "WIDTH"  ? &g.width
                     : key == "HEIGHT" ? &g.height
                                       : nullptr;
        if (field != nullptr) {
            *field = value;
            ++found;
        }
    }
    return found == 4 ? std::optional<Geometry>(g) : std::nullopt;
}

std::vector<Geometry> WindowsOf(pid_t pid) {
    std::vector<Geometry> windows;
    std::istringstream ids(
        ShellOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    unsigned long id = 0;
    while (ids >> id) {
        if (auto g = GeometryOf(id); g && g->width > 1 && g->height > 1) {
            windows.push_back(*g);
        }
    }
    return windows;
}

namespace {

std::optional<Geometry> WaitForWindowWhere(pid_t pid, std::chrono::milliseconds limit,
                                           std::chrono::milliseconds interval,
                                           const std::function<bool(const Geometry&)>& fits) {
    std::optional<Geometry> found;
    PollUntil(
        [&] {
            for (const Geometry& g : WindowsOf(pid)) {
                if (fits(g)) {
                    found = g;
                    return true;
                }
            }
            return false;
        },
        limit, interval);
    return found;
}

}  // namespace

std::optional<Geometry> WaitForWindow(pid_t pid, int width, int height,
                                      std::chrono::milliseconds limit) {
    return WaitForWindowWhere(pid, limit, 100ms, [&](const Geometry& g) {
        return g.width == width && g.height == height;
    });
}

std::optional<Geometry> WaitForMainWindow(pid_t pid, std::chrono::milliseconds limit, int minWidth,
                                          int minHeight) {
    return WaitForWindowWhere(pid, limit, 200ms, [&](const Geometry& g) {
        return g.width >= minWidth && g.height >= minHeight;
    });
}

bool WindowGone(unsigned long window) {
    const std::string state = ShellOutput("xwininfo -id " + std::to_string(window) + " 2>&1");
    return state.find("IsViewable") == std::string::npos;
}

void ClickAt(int x, int y, int button, int count) {
    std::string command =
        "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click";
    if (count > 1) {
        command += " --repeat " + std::to_string(count) + " --delay 80";
    }
    ShellSucceeds(command + " " + std::to_string(button) + " >/dev/null 2>&1");
}

void Type(const std::string& text) {
    ShellSucceeds("xdotool type --delay 40 -- '" + text + "' >/dev/null 2>&1");
}

void Key(const std::string& keys) {
    ShellSucceeds("xdotool key --delay 40 " + keys + " >/dev/null 2>&1");
}

ClientProcess::ClientProcess(fs::path log, const std::vector<std::string>& arguments)
    : log_(std::move(log)) {
    const std::string program = (ProgramDir() / "zunvo影音").string();
    fs::create_directories(log_.parent_path());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ClientProcess::~ClientProcess() {
    Stop();
}

int ClientProcess::Stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return 0;
    }
    const int status = StopChildProcess(pid_, grace);
    pid_ = -1;
    return status;
}

std::vector<int> TimeLabelSeconds(const std::string& log) {
    std::vector<int> seconds;
    static const QRegularExpression line(QStringLiteral("time (\\d\\d):(\\d\\d):(\\d\\d)/"));
    auto it = line.globalMatch(QString::fromStdString(log));
    while (it.hasNext()) {
        const auto match = it.next();
        seconds.push_back(match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 +
                          match.captured(3).toInt());
    }
    return seconds;
}

std::pair<int, std::string> LongestStall(const fs::path& log) {
    return LongestStallIn(ReadFileBytes(log));
}

std::pair<int, std::string> LongestStallIn(const std::string& text) {
    std::istringstream in(text);
    std::pair<int, std::string> longest{0, "none"};
    const std::regex stall(R"( stall (\d+) ms)");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, stall) && std::stoi(match[1]) > longest.first) {
            longest = {std::stoi(match[1]), line};
        }
    }
    return longest;
}

}  // namespace zunvo::test
