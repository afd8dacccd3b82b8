#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class QWidget;

namespace zunvo::media {

// The playback engine as the client sees it. The engine lives in a shared
// module in the program folder and is made and destroyed through the module's
// exported functions (below). Every operation returns a result code: 0 (or
// another non-negative value) for success, a negative value for an error of
// the engine. Texts are UTF-8. Every call is made on the UI thread, except
// the stream open of the hash road, which the engine accepts from any thread.
using EngineResult = std::int32_t;

inline constexpr EngineResult kEngineOk = 0;
inline constexpr EngineResult kEngineInvalidArgument = -2147024809;  // 0x80070057
inline constexpr EngineResult kEngineFileNotFound = -2147024894;     // 0x80070002
inline constexpr EngineResult kEngineFailed = -2147467259;           // 0x80004005
inline constexpr EngineResult kEngineNotReady = -2147483638;         // 0x8000000A

// Playback states relied on by the client.
inline constexpr std::int32_t kEngineStateStopped = 0;
inline constexpr std::int32_t kEngineStateOpening = 1;
inline constexpr std::int32_t kEngineStatePaused = 3;
inline constexpr std::int32_t kEngineStatePlaying = 5;

// Configuration items.
inline constexpr std::int32_t kConfigEndReason = 7;  // "0" normal end, "1" nothing, else failure
// Items 19 (codec prompt), 21 (local open) and 120 (service stream) are
// accepted and stored but change nothing: libmpv asks no codec questions,
// opens every local file and needs no mode switch for a stream.
inline constexpr std::int32_t kConfigCodecPrompt = 19;
inline constexpr std::int32_t kConfigLocalOpen = 21;
inline constexpr std::int32_t kConfigBytesReceived = 29;  // bytes received by the open stream
inline constexpr std::int32_t kConfigServiceStream = 120;
inline constexpr std::int32_t kConfigCanTakeSubtitle = 501;
inline constexpr std::int32_t kConfigSubtitleFile = 503;  // set: load and select; get: active file
inline constexpr std::int32_t kConfigStreamCookie = 1105;
// The engine's own item: how long (milliseconds) a network stream may deliver
// nothing before it counts as failed. Default kDefaultStallLimitMs.
inline constexpr std::int32_t kConfigStallLimitMs = 9100;
inline constexpr std::int32_t kDefaultStallLimitMs = 15000;
// How far ahead of playback the engine reads a network stream, at most.
inline constexpr std::int64_t kStreamReadAheadBytes = 16 * 1024 * 1024;

// End reasons read through kConfigEndReason when the state becomes 0.
inline constexpr const char* kEndReasonNormal = "0";
inline constexpr const char* kEndReasonNone = "1";
inline constexpr const char* kEndReasonMediaFailed = "2";
inline constexpr const char* kEndReasonStreamFailed = "3";

// Event identifiers and their arguments (in natural order).
inline constexpr std::int32_t kEventWindowMessage = 1;  // message, wParam, lParam
inline constexpr std::int32_t kEventStateChanged = 2;   // old state, new state
inline constexpr std::int32_t kEventOpened = 3;         // none
inline constexpr std::int32_t kEventReserved4 = 4;      // one integer
inline constexpr std::int32_t kEventBuffering = 5;      // percent
inline constexpr std::int32_t kEventReserved6 = 6;      // none
inline constexpr std::int32_t kEventCodecMissing = 7;   // text: where the decoder belongs

using EngineEventArg = std::variant<std::int32_t, std::string>;

// Receives the engine's events, always on the UI thread.
class IEngineEventSink {
public:
    virtual ~IEngineEventSink() = default;
    virtual void Invoke(std::int32_t eventId, const std::vector<EngineEventArg>& args) = 0;
};

class IPlayerEngine {
public:
    virtual ~IPlayerEngine() = default;

    // A local path or an http(s) stream address; 0 = accepted.
    virtual EngineResult Open(const std::string& address) = 0;
    virtual EngineResult Close() = 0;
    virtual EngineResult Play() = 0;
    virtual EngineResult Pause() = 0;
    virtual EngineResult PrepareEngine(std::int32_t value) = 0;
    virtual EngineResult GetState(std::int32_t* state) = 0;
    virtual EngineResult GetDuration(std::int32_t* milliseconds) = 0;
    virtual EngineResult GetPosition(std::int32_t* milliseconds) = 0;
    virtual EngineResult SetPosition(std::int32_t milliseconds, std::int32_t* result) = 0;
    virtual EngineResult SetVolume(std::int32_t volume, std::int32_t* result) = 0;
    virtual EngineResult GetConfig(std::int32_t item, std::string* value) = 0;
    virtual EngineResult SetConfig(std::int32_t item, const std::string& value,
                                   std::int32_t* result) = 0;

    // Connects the event sink (null disconnects). The sink must outlive the
    // connection.
    virtual EngineResult Advise(IEngineEventSink* sink) = 0;
};

// The module's exports. `host` is the widget the engine builds its video
// widget in (it fills the host and follows its size); null runs headless.
inline constexpr std::int32_t kEngineAbiVersion = 1;
inline constexpr const char* kEngineModuleFileName = "libaplayer.so";
inline constexpr const char* kEngineCreateSymbol = "zunvo_player_engine_create";
inline constexpr const char* kEngineDestroySymbol = "zunvo_player_engine_destroy";

using EngineCreateFunction = IPlayerEngine* (*)(std::int32_t abiVersion, QWidget* host,
                                                EngineResult* result);
using EngineDestroyFunction = void (*)(IPlayerEngine* engine);

}  // namespace zunvo::media
