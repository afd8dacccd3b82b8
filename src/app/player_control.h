#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "mainwnd/main_wnd_services.h"
#include "media/my_player.h"

namespace zunvo::app {

// The main window's engine: the player host, with its video kept fitted to
// the video surface as the window is resized. After Release every call does
// nothing and reads as 0 (and opens report that no engine is there).
class PlayerControl : public QObject, public mainwnd::IPlayerControl {
public:
    PlayerControl();
    ~PlayerControl() override;

    bool Start(platform::HWND mainWindow, QWidget* videoSurface) override;
    void PrepareEngine(int value) override;
    void Release() override;
    int GetState() override;
    void Play() override;
    void Pause() override;
    void Close() override;
    int GetPosition() override;
    int GetDuration() override;
    void SetPosition(int milliseconds) override;
    void SetVolume(int volume) override;
    int StoredDuration() override;
    void StorePosition(int milliseconds) override;
    bool IsStream() override;
    long long BytesReceived() override;
    void ForgetMedia() override;
    std::string Title() override;
    int GetConfigInt(int id) override;

    // media::PlaybackHost
    bool HasEngine() override;
    void ShowEngineMissingMessage() override;
    void SetConfigText(std::int32_t id, const std::string& text) override;
    bool Open(const std::string& path) override;
    media::EngineResult PlayStream(const std::string& cookie, const std::string& address) override;
    void SetTitle(const std::string& title) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Null once released.
    std::unique_ptr<media::CMyPlayer> host_;
    QPointer<QWidget> surface_;
};

}  // namespace zunvo::app
