#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/engine_interface.h"
#include "platform/messages.h"

class QWidget;

namespace zunvo::media {

class LoadedEngine;

// The seven engine events, in the engine's order.
class CPlayerEventHandler {
public:
    virtual ~CPlayerEventHandler() = default;
    virtual void OnWindowMessage(std::int32_t message, std::int32_t wParam,
                                 std::int32_t lParam) = 0;
    virtual void OnStateChanged(std::int32_t oldState, std::int32_t newState) = 0;
    virtual void OnOpened() = 0;
    virtual void OnEvent4(std::int32_t value) = 0;
    virtual void OnBufferProgress(std::int32_t percent) = 0;
    virtual void OnEvent6() = 0;
    virtual void OnCodecMissing(const std::string& text) = 0;
};

// The sink given to the engine: checks each event's arguments and hands it to
// the handler. An unknown event, or one whose arguments do not match, is
// ignored.
class CPlayerSink : public IEngineEventSink {
public:
    void SetHandler(CPlayerEventHandler* handler) { handler_ = handler; }
    void Invoke(std::int32_t eventId, const std::vector<EngineEventArg>& args) override;

private:
    CPlayerEventHandler* handler_ = nullptr;
};

// Texts of the player host.
inline constexpr const char* kEngineLoadFailedText = "加载APlayer失败！";
inline constexpr const char* kEngineLoadFailedCaption = "提醒";
inline constexpr const char* kPlayerMessageCaption = "DuruzeDedove";
inline constexpr const char* kEngineMissingFormat =
    "请先下载APlayer SDK，并将其放解压放在%s文件夹下。下载地址：";
inline constexpr const char* kEngineDownloadAddress = "https://mpv.io/installation/";
inline constexpr const char* kCodecMissingFormat = "缺少解码器 %s, 下载后解压放在%s文件夹下。";

// The main window's player host: loads the engine module from the program
// folder, hosts its video in the video surface, turns engine events into
// messages for the main window, and offers the open operations every way of
// playing ends in: a local media file, and a service stream at the end of
// the hash road (the play flow, play_flow.h, runs the road and hands .torrent
// files to it). Lives on the UI thread; PlayStream and the engine-missing
// message may also be used from another thread.
class CMyPlayer : public CPlayerEventHandler {
public:
    // Shows an information message box: owner, caption, text.
    using MessageBoxFunction =
        std::function<void(QWidget* owner, const std::string& caption, const std::string& text)>;

    CMyPlayer();
    ~CMyPlayer() override;
    CMyPlayer(const CMyPlayer&) = delete;
    CMyPlayer& operator=(const CMyPlayer&) = delete;

    // Start-up: where messages go and the video surface (null: headless).
    void Init(platform::HWND mainWindow, QWidget* videoSurface);
    // Loads and connects the engine: 1 on success, 0 when the module is
    // missing or the engine cannot be made (every engine call is then skipped).
    int Create();
    // Sizes the host window to the video surface's client area and shows it.
    void FitToVideoSurface(QWidget* videoSurface);

    // Plays a local media file, whatever its extension (see the .cpp).
    bool Open(const std::string& path);
    // Opens a service stream with its cookie; the engine open's result.
    EngineResult PlayStream(const std::string& cookie, const std::string& address);

    // The item read as a decimal number (leading digits; 0 when none), as a
    // 32-bit value that wraps; GetConfigInt64 gives it whole (item 29, the
    // received bytes, passes 2 GiB on long streams).
    std::int32_t GetConfigInt(std::int32_t id);
    std::int64_t GetConfigInt64(std::int32_t id);
    void SetConfigText(std::int32_t id, const std::string& text);
    // "Please download the engine" message box, owned by the video surface.
    void ShowEngineMissingMessage();

    // The engine, or null while it is missing.
    IPlayerEngine* engine() const;
    bool HasEngine() const { return engine() != nullptr; }

    // Engine operations for the rest of the client: skipped without an
    // engine, a failing call is logged and reads as 0 / false.
    bool Play();
    bool Pause();
    bool Close();
    std::int32_t GetState();
    std::int32_t GetDuration();
    std::int32_t GetPosition();
    bool SetPosition(std::int32_t milliseconds);
    bool SetVolume(std::int32_t volume);
    bool PrepareEngine(std::int32_t value);

    // Seams: the message box (default: a Qt information box on the UI
    // thread) and the module path (default: the engine module in the program
    // folder).
    void SetMessageBox(MessageBoxFunction show) { messageBox_ = std::move(show); }
    void SetEngineModulePath(std::string path) { modulePath_ = std::move(path); }

    // CPlayerEventHandler
    void OnWindowMessage(std::int32_t message, std::int32_t wParam, std::int32_t lParam) override;
    void OnStateChanged(std::int32_t oldState, std::int32_t newState) override;
    void OnOpened() override;
    void OnEvent4(std::int32_t value) override;
    void OnBufferProgress(std::int32_t percent) override;
    void OnEvent6() override;
    void OnCodecMissing(const std::string& text) override;

    // Host fields other parts of the client read and write.
    std::int32_t position = 0;     // ms, last position read by the progress timer
    std::int32_t duration = 1000;  // ms, until the engine reports one
    std::atomic<bool> openedFlag{false};
    std::atomic<bool> streamFlag{false};
    platform::HWND mainWindow = 0;
    std::string title;

private:
    bool Check(const char* operation, EngineResult result) const;
    void ShowMessage(const std::string& text);

    std::unique_ptr<LoadedEngine> engine_;
    CPlayerSink sink_;
    QPointer<QWidget> videoSurface_;
    QPointer<QWidget> hostWindow_;
    std::string modulePath_;
    MessageBoxFunction messageBox_;
};

// The text after the last dot of `path` ("" when there is none, and for "."
// and ".."), compared with ".torrent" exactly by Open.
std::string ExtensionOf(const std::string& path);
// The part of `path` after its last separator.
std::string FileNamePart(const std::string& path);
// The codec-missing message for the engine's text: the text and its folder.
std::string CodecMissingMessage(const std::string& text);

}  // namespace zunvo::media
