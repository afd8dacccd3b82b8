/*
 * Wraps one owned media::CMyPlayer behind the IPlayerControl interface, forwarding each call and
 * answering 0, false, an empty string or kEngineNotReady once Release has dropped the host. Start
 * must come first: it initializes and creates the engine, then watches the video surface so that a
 * resize or show refits the video. Start and both opens run while a platform::StallScope labelled
 * with the step is alive. Some members read or write the host's fields (duration, position, title,
 * openedFlag, streamFlag) directly instead of asking the engine.
 */
#include "app/player_control.h"

#include <QEvent>
#include <QWidget>

#include "media/engine_interface.h"
#include "platform/stall_probe.h"

namespace zunvo::app {

PlayerControl::PlayerControl() : host_(std::make_unique<media::CMyPlayer>()) {}

PlayerControl::~PlayerControl() {
    Release();
}

// Removes the filter before dropping the host, so no later event tries to refit through it. A
// second call, as the destructor makes after an explicit Release, only repeats a filter removal
// and resets an already null pointer.
void PlayerControl::Release() {
    if (surface_) {
        surface_->removeEventFilter(this);
    }
    host_.reset();
}

bool PlayerControl::Start(platform::HWND mainWindow, QWidget* videoSurface) {
    if (!host_) {
        return false;
    }
    const platform::StallScope mark("playback engine start");
    host_->Init(mainWindow, videoSurface);
    // Init runs before Create. Any Create result other than 1 fails the start, leaving surface_
    // unset and no filter installed.
    if (host_->Create() != 1) {
        return false;
    }
    surface_ = videoSurface;
    if (surface_) {
        surface_->installEventFilter(this);
        // Fitted once now, because the surface may already have its final size and send no further
        // resize.
        host_->FitToVideoSurface(surface_);
    }
    return true;
}

void PlayerControl::PrepareEngine(int value) {
    if (host_) {
        host_->PrepareEngine(value);
    }
}
int PlayerControl::GetState() {
    return host_ ? host_->GetState() : 0;
}
void PlayerControl::Play() {
    if (host_) {
        host_->Play();
    }
}
void PlayerControl::Pause() {
    if (host_) {
        host_->Pause();
    }
}
void PlayerControl::Close() {
    if (host_) {
        host_->Close();
    }
}
int PlayerControl::GetPosition() {
    return host_ ? host_->GetPosition() : 0;
}
int PlayerControl::GetDuration() {
    return host_ ? host_->GetDuration() : 0;
}
void PlayerControl::SetPosition(int milliseconds) {
    if (host_) {
        host_->SetPosition(milliseconds);
    }
}
void PlayerControl::SetVolume(int volume) {
    if (host_) {
        host_->SetVolume(volume);
    }
}
int PlayerControl::StoredDuration() {
    return host_ ? host_->duration : 0;
}
void PlayerControl::StorePosition(int milliseconds) {
    if (host_) {
        host_->position = milliseconds;
    }
}
bool PlayerControl::IsStream() {
    return host_ && host_->streamFlag;
}
std::string PlayerControl::Title() {
    return host_ ? host_->title : std::string();
}

long long PlayerControl::BytesReceived() {
    return host_ ? host_->GetConfigInt(media::kConfigBytesReceived) : 0;
}

int PlayerControl::GetConfigInt(int id) {
    return host_ ? host_->GetConfigInt(id) : 0;
}

bool PlayerControl::HasEngine() {
    return host_ && host_->HasEngine();
}

void PlayerControl::ShowEngineMissingMessage() {
    if (host_) {
        host_->ShowEngineMissingMessage();
    }
}

void PlayerControl::SetConfigText(std::int32_t id, const std::string& text) {
    if (host_) {
        host_->SetConfigText(id, text);
    }
}

bool PlayerControl::Open(const std::string& path) {
    const platform::StallScope mark("engine open of a local file");
    return host_ && host_->Open(path);
}

media::EngineResult PlayerControl::PlayStream(const std::string& cookie,
                                              const std::string& address) {
    const platform::StallScope mark("engine open of a stream");
    return host_ ? host_->PlayStream(cookie, address) : media::kEngineNotReady;
}

void PlayerControl::SetTitle(const std::string& title) {
    if (host_) {
        host_->title = title;
    }
}

void PlayerControl::ForgetMedia() {
    if (host_) {
        // Clears only the host's opened flag and title. The engine itself is not closed here.
        host_->openedFlag = false;
        host_->title.clear();
    }
}

bool PlayerControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == surface_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        if (host_) {
            host_->FitToVideoSurface(surface_);
        }
    }
    // Returning false lets the surface still handle every event it is sent; the filter only
    // observes.
    return false;
}

}  // namespace zunvo::app
