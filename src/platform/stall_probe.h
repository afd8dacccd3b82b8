#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zunvo::platform {

// Watches the event loop of the thread it is made on (the UI thread) and
// logs each pass of the loop that keeps it busy longer than the limit, with
// the events handled in that pass (receiver class, object name, event type,
// time each) and the work marked with StallScope. Lines are written by a
// thread of its own, so logging never adds to the stall it reports. A pass
// still running after kFreezeReport is logged at once from that thread too,
// so a UI thread that never comes back still leaves a line.
class StallProbe : public QObject {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{50};
    static constexpr std::chrono::milliseconds kFreezeReport{2000};
    // The variable naming the log file; the probe is off when it is unset.
    static constexpr const char* kEnvironmentVariable = "ZUNVO_STALL_LOG";
    // Optional: another limit in milliseconds (1 to 60000), to look closer.
    static constexpr const char* kLimitVariable = "ZUNVO_STALL_LIMIT_MS";

    // Starts a probe when ZUNVO_STALL_LOG names a file (appended to); null
    // otherwise, or when the file cannot be opened (said on stderr).
    static std::unique_ptr<StallProbe> FromEnvironment();

    StallProbe(const std::string& logPath, std::chrono::milliseconds limit = kDefaultLimit);
    ~StallProbe() override;

    bool IsOpen() const;
    // The longest stall seen so far and what ran in it ("" before any).
    std::chrono::milliseconds LongestStall() const { return longest_; }
    const std::string& LongestCause() const { return longestCause_; }
    int StallCount() const { return stalls_; }

    // Writes what is queued; for tests and at shutdown.
    void Flush();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Writer;
    void OnAwake();
    void OnAboutToBlock();
    void CloseEvent(std::chrono::steady_clock::time_point now);
    void MarkPassStart(std::chrono::steady_clock::time_point start);

    std::chrono::milliseconds limit_;
    // The running pass's start for the writer's watch (0: the loop waits).
    std::atomic<std::int64_t> passStartTicks_{0};
    std::unique_ptr<Writer> writer_;
    bool busy_ = false;
    std::chrono::steady_clock::time_point passStart_;
    // The event being handled at the outermost level and the slowest so far
    // in this pass.
    std::string currentEvent_;
    std::chrono::steady_clock::time_point eventStart_;
    std::string slowestEvent_;
    std::chrono::steady_clock::duration slowestTime_{};
    int eventsInPass_ = 0;
    std::string marks_;
    std::chrono::milliseconds longest_{0};
    std::string longestCause_;
    int stalls_ = 0;
};

// Names work that may take a while on the UI thread ("web engine start",
// "history load"): a stall it falls in names it in the log.
class StallScope {
public:
    explicit StallScope(const char* what);
    ~StallScope();
    StallScope(const StallScope&) = delete;
    StallScope& operator=(const StallScope&) = delete;
};

}  // namespace zunvo::platform
