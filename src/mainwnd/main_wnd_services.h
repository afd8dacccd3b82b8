#pragma once

#include <functional>
#include <string>

#include "media/play_flow.h"
#include "platform/messages.h"

class QWidget;

namespace zunvo::mainwnd {

// The playback engine as the main window's handlers use it. The player host
// provides it; while no engine exists the window runs without one (the
// playback keys then do nothing). It is also the host the play flow opens
// files and streams with.
class IPlayerControl : public media::PlaybackHost {
public:
    virtual ~IPlayerControl() = default;
    // Creates the engine for the main window, showing its video in
    // `videoSurface`; false when it could not be made.
    virtual bool Start(platform::HWND mainWindow, QWidget* videoSurface) = 0;
    virtual void PrepareEngine(int value) = 0;
    // Lets the engine go while its video surface still exists; the window
    // calls it when it is destroyed. Later calls do nothing.
    virtual void Release() = 0;
    virtual int GetState() = 0;  // 0 stopped, 3 paused, 5 playing
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Close() = 0;
    virtual int GetPosition() = 0;  // milliseconds
    virtual int GetDuration() = 0;
    virtual void SetPosition(int milliseconds) = 0;
    virtual void SetVolume(int volume) = 0;  // 0..100
    // The host's media record: the duration stored when media opened, the
    // last position read, whether a network stream is open, its title.
    virtual int StoredDuration() = 0;
    virtual void StorePosition(int milliseconds) = 0;
    virtual bool IsStream() = 0;
    virtual long long BytesReceived() = 0;
    // Forgets the open media (opened flag and title) after a stop.
    virtual void ForgetMedia() = 0;
    // An engine configuration item read as a number (0 when none).
    virtual int GetConfigInt(int id) = 0;
};

// What the main window reaches in pieces owned elsewhere. Every member may be
// left empty; the window then reports the missing piece in its log.
struct MainWndServices {
    // Running transfers of the download manager (its running count).
    std::function<int()> runningDownloads;
    // The engine, owned by the player host for the window's whole life.
    IPlayerControl* player = nullptr;
    // False where no notification area exists: hiding the window would leave
    // the user nothing to bring it back with, so it is minimised instead.
    bool trayAvailable = true;
};

}  // namespace zunvo::mainwnd
