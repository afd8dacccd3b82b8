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

#include "platform/instance_channel.h"
#include "support/desktop_driver.h"
#include "support/test_env.h"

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

// Types `text` into the address box (editURL, below the caption) of the
// client's window and presses Return.
inline void TypeIntoAddressBox(unsigned long window, const std::string& text) {
    const Geometry g = GeometryOf(window).value_or(Geometry{});
    ClickAt(g.x + 300, g.y + 70);
    ShellOutput("xdotool key ctrl+a");
    ShellOutput("xdotool type --delay 4 '" + text + "'");
    ShellOutput("xdotool key Return");
}

}  // namespace zunvo::test
