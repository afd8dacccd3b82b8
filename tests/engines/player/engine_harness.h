#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/engine_interface.h"
#include "media/engine_loader.h"

namespace zunvo::test {

// One event as the engine delivered it.
struct RecordedEvent {
    std::int32_t id;
    std::vector<media::EngineEventArg> args;
    std::int32_t Int(std::size_t i) const { return std::get<std::int32_t>(args.at(i)); }
};

class RecordingSink : public media::IEngineEventSink {
public:
    void Invoke(std::int32_t id, const std::vector<media::EngineEventArg>& args) override;
    const std::vector<RecordedEvent>& events() const { return events_; }
    // The states reached through event 2, in order.
    std::vector<std::int32_t> States() const;
    int Count(std::int32_t id) const;
    bool CalledOffUiThread() const { return offUiThread_; }

private:
    std::vector<RecordedEvent> events_;
    bool offUiThread_ = false;
};

// The engine module of the build, created headless (or in `host`) and
// connected to a recording sink.
struct EngineUnderTest {
    std::unique_ptr<media::LoadedEngine> loaded;
    std::unique_ptr<RecordingSink> sink;
    media::IPlayerEngine* operator->() const { return loaded->get(); }
    std::int32_t State() const;
    std::string Config(std::int32_t item) const;
    // Waits for the state to become `state` (through event 2).
    bool WaitForState(std::int32_t state, std::chrono::milliseconds timeout) const;
};

EngineUnderTest StartEngine(QWidget* host = nullptr);
std::string EngineModulePath();

}  // namespace zunvo::test
