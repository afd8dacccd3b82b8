/*
 * Runs the player engine module in tests. StartEngine loads it beside the test program and advises
 * a RecordingSink, which stores every event the engine raises and notes whether any arrived away
 * from the UI thread. The accessors turn engine calls and recorded state events into plain values,
 * and WaitForState waits until the latest recorded state is the wanted one.
 */
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "support/test_env.h"

namespace zunvo::test {

void RecordingSink::Invoke(std::int32_t id, const std::vector<media::EngineEventArg>& args) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // The flag is never cleared, so one event off the UI thread marks the whole run.
        offUiThread_ = true;
    }
    events_.push_back({id, args});
}

std::vector<std::int32_t> RecordingSink::States() const {
    std::vector<std::int32_t> states;
    for (const auto& event : events_) {
        if (event.id == media::kEventStateChanged) {
            // Argument 1 of a state-change event carries the new state.
            states.push_back(event.Int(1));
        }
    }
    return states;
}

int RecordingSink::Count(std::int32_t id) const {
    int count = 0;
    for (const auto& event : events_) {
        count += event.id == id ? 1 : 0;
    }
    return count;
}

std::int32_t EngineUnderTest::State() const {
    // If GetState fails, the test is marked failed and -1 is returned.
    std::int32_t state = -1;
    EXPECT_EQ(loaded->get()->GetState(&state), media::kEngineOk);
    return state;
}

std::string EngineUnderTest::Config(std::int32_t item) const {
    std::string value;
    EXPECT_EQ(loaded->get()->GetConfig(item, &value), media::kEngineOk);
    return value;
}

bool EngineUnderTest::WaitForState(std::int32_t state, std::chrono::milliseconds timeout) const {
    // The lambda takes the raw sink pointer, so it does not copy the engine object.
    RecordingSink* recorder = sink.get();
    return PumpUntil(
        [recorder, state] {
            auto states = recorder->States();
            // Only the latest state counts, so a state the engine passed through earlier does not
            // satisfy the wait.
            return !states.empty() && states.back() == state;
        },
        timeout);
}

std::string EngineModulePath() {
    return (ProgramDir() / media::kEngineModuleFileName).string();
}

EngineUnderTest StartEngine(QWidget* host) {
    EngineUnderTest engine;
    std::string error;
    engine.loaded = media::LoadEngine(EngineModulePath(), host, &error);
    if (!engine.loaded) {
        ADD_FAILURE() << "engine did not load: " << error;
        // No engine can be returned, so the throw ends the caller's test after the failure is
        // recorded.
        throw std::runtime_error(error);
    }
    engine.sink = std::make_unique<RecordingSink>();
    EXPECT_EQ(engine.loaded->get()->Advise(engine.sink.get()), media::kEngineOk);
    return engine;
}

}  // namespace zunvo::test
