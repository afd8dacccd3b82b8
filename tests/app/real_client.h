#pragma once

// The real client (ZUNVO_TEST_CLIENT) as the end-to-end play suites drive it:
// a QProcess with its standard error in a log, its main window found by its
// class, stopped the way a person closes it. Header only: the suites that
// use it link the platform library themselves.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_channel.h"
#include "support/desktop_driver.h"
#include "support/screen_compare.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace zunvo::test {

// Waits for `text` in the log past byte `from`.
inline bool WaitForText(const std::filesystem::path& log, const std::string& text,
                        std::chrono::milliseconds limit, std::size_t from = 0) {
    return PollUntil(
        [&] {
            const std::string bytes = ReadFileBytes(log);
            return bytes.size() > from && bytes.find(text, from) != std::string::npos;
        },
        limit, std::chrono::milliseconds(50));
}

// Starts the client in `process` with `env` and `arguments`, its standard
// error written to `log`, and waits for its main window (put in `window`,
// then activated) and the end of its start-up steps (the stored login known).
inline ::testing::AssertionResult StartRealClient(QProcess& process,
                                                  const std::filesystem::path& log,
                                                  const QProcessEnvironment& env,
                                                  const QStringList& arguments,
                                                  unsigned long& window) {
    using namespace std::chrono_literals;
    process.setProgram(QString::fromUtf8(ZUNVO_TEST_CLIENT));
    process.setArguments(arguments);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QString::fromStdString(log.string()));
    process.start();
    if (!process.waitForStarted(5000)) {
        return ::testing::AssertionFailure() << "the client did not start";
    }
    const std::string found = ShellOutput(
        "xdotool search --sync --onlyvisible --name '^zazaderazud$' 2>/dev/null | head -1");
    window = std::strtoul(found.c_str(), nullptr, 10);
    if (window == 0) {
        return ::testing::AssertionFailure() << "the client's window never showed";
    }
    if (!WaitForText(log, "start-up step: account known", 20s)) {
        return ::testing::AssertionFailure() << ReadFileBytes(log);
    }
    ShellOutput("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
    return ::testing::AssertionSuccess();
}

// Closes the client's window, as a person does, and kills it when it has
// not ended ten seconds later.
inline void StopRealClient(QProcess* process) {
    if (process == nullptr || process->state() == QProcess::NotRunning) {
        return;
    }
    platform::SendClose("zazaderazud");
    if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

// Clicks into the address box (editURL, below the caption) of the client's
// window, types `text` over what it shows, as a person would, and presses
// Return.
inline void TypeIntoAddressBox(unsigned long window, const std::string& text) {
    const Geometry g = GeometryOf(window).value_or(Geometry{});
    ClickAt(g.x + 300, g.y + 70);
    ShellOutput("xdotool type --delay 4 '" + text + "'");
    ShellOutput("xdotool key Return");
}

// The item plays: its title shows in the log past byte `from` with its
// duration, the time label advances by at least two seconds, and the video
// area keeps changing (screenshots <shotName>-a and -b, a second apart).
inline void ExpectPlaying(const std::filesystem::path& log, unsigned long window,
                          const std::string& title, const std::string& duration, std::size_t from,
                          const std::string& shotName) {
    using namespace std::chrono_literals;
    const auto text = [&] { return ReadFileBytes(log); };
    ASSERT_TRUE(WaitForText(log, "title " + title + "\n", 30s, from)) << text().substr(from);
    ASSERT_TRUE(WaitForText(log, "/" + duration, 30s, from)) << text().substr(from);
    const std::size_t playing = text().size();
    ASSERT_TRUE(PollUntil(
        [&] {
            const std::vector<int> seen = TimeLabelSeconds(text().substr(playing));
            return seen.size() >= 2 && seen.back() >= seen.front() + 2;
        },
        15s, 100ms))
        << "the time label did not advance:\n"
        << text().substr(playing);
    const Geometry g = GeometryOf(window).value_or(Geometry{});
    // The video area: below the address row, above the control bar, left of
    // the playlist panel when it shows.
    const QRect video(g.x + 40, g.y + 120, g.width - 340, g.height - 120 - 120);
    const std::string first = SaveScreenshot(shotName + "-a");
    std::this_thread::sleep_for(1s);
    const std::string second = SaveScreenshot(shotName + "-b");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_GT(ChangedShare(first, second, video), 0.01)
        << "the video area did not change in a second: " << first << " " << second;
}

}  // namespace zunvo::test
