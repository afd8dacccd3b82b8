/*
 * Hosts the playback engine for the main window. Create loads the engine through LoadEngine into a
 * hidden child of the video surface and registers a CPlayerSink, whose Invoke checks each event's
 * arguments before calling back into CMyPlayer. Those callbacks turn engine events into messages
 * posted to mainWindow, or into message boxes through the replaceable messageBox_. Most engine
 * operations first check HasEngine and, without an engine, are skipped and read as false, 0 or the
 * stopped state; a failing result is logged by Check. Init must run before Create, because Create
 * builds the host window under the surface that Init stored.
 */
#include "media/my_player.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "media/engine_loader.h"
#include "platform/client_messages.h"
#include "platform/paths.h"

namespace zunvo::media {

namespace {
Q_LOGGING_CATEGORY(lcPlayer, "zunvo.media.player")

std::string Format(const char* format, const std::string& a, const std::string& b = {}) {
    // First call only measures: with a null buffer and size 0, snprintf returns the length needed;
    // a negative length from an encoding failure yields an empty string.
    int length = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    // size()+1 lets snprintf write its terminator into the slot std::string keeps after the last
    // character, so all length characters fit.
    std::snprintf(text.data(), text.size() + 1, format, a.c_str(), b.c_str());
    return text;
}

void ShowQtInformation(QWidget* owner, const std::string& caption, const std::string& text) {
    // The guard becomes null if owner is destroyed before the box runs, so the box then has no
    // parent; caption and text are captured by value because the lambda may outlive this call.
    QPointer<QWidget> guard(owner);
    platform::RunOnUiThread(
        [guard, caption, text] {
            QMessageBox box(QMessageBox::Information, QString::fromStdString(caption),
                            QString::fromStdString(text), QMessageBox::Ok, guard.data());
            box.exec();
        },
        true);
}
}  // namespace

void CPlayerSink::Invoke(std::int32_t eventId, const std::vector<EngineEventArg>& args) {
    if (handler_ == nullptr) {
        return;
    }
    // Called only after each case's size test, and && short-circuits, so args[i] is never read
    // past the end; a wrong type drops the whole event, e.g. kEventStateChanged with (1, "x").
    auto integer = [&args](std::size_t i, std::int32_t* value) {
        if (const auto* number = std::get_if<std::int32_t>(&args[i])) {
            *value = *number;
            return true;
        }
        return false;
    };
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    switch (eventId) {
        case kEventWindowMessage:
            if (args.size() == 3 && integer(0, &a) && integer(1, &b) && integer(2, &c)) {
                handler_->OnWindowMessage(a, b, c);
            }
            break;
        case kEventStateChanged:
            if (args.size() == 2 && integer(0, &a) && integer(1, &b)) {
                handler_->OnStateChanged(a, b);
            }
            break;
        case kEventOpened:
            if (args.empty()) {
                handler_->OnOpened();
            }
            break;
        case kEventReserved4:
            if (args.size() == 1 && integer(0, &a)) {
                handler_->OnEvent4(a);
            }
            break;
        case kEventBuffering:
            if (args.size() == 1 && integer(0, &a)) {
                handler_->OnBufferProgress(a);
            }
            break;
        case kEventReserved6:
            if (args.empty()) {
                handler_->OnEvent6();
            }
            break;
        case kEventCodecMissing:
            if (args.size() == 1) {
                if (const auto* text = std::get_if<std::string>(&args[0])) {
                    handler_->OnCodecMissing(*text);
                }
            }
            break;
        default:
            break;
    }
}

std::string ExtensionOf(const std::string& path) {
    if (path == "." || path == "..") {
        return {};
    }
    auto dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string FileNamePart(const std::string& path) {
    auto separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string CodecMissingMessage(const std::string& text) {
    // Splits on either slash kind, unlike FileNamePart: C:\codecs\x.dll gives folder C:\codecs;
    // with no separator the folder is the whole text.
    auto separator = text.find_last_of("/\\");
    std::string folder = separator == std::string::npos ? text : text.substr(0, separator);
    return Format(kCodecMissingFormat, text, folder);
}

CMyPlayer::CMyPlayer() : messageBox_(&ShowQtInformation) {}

CMyPlayer::~CMyPlayer() {
    // The engine lets go of the host window first; then the window goes.
    sink_.SetHandler(nullptr);
    engine_.reset();
    // Deletes the host window after the engine has let go of it; if the video surface already
    // deleted it, the QPointer is null and nothing is deleted.
    std::unique_ptr<QWidget> host(hostWindow_.data());
}

void CMyPlayer::Init(platform::HWND window, QWidget* videoSurface) {
    position = 0;
    duration = 1000;
    openedFlag = false;
    mainWindow = window;
    videoSurface_ = videoSurface;
}

int CMyPlayer::Create() {
    std::string path =
        modulePath_.empty() ? platform::ProgramFile(kEngineModuleFileName) : modulePath_;
    // Built once, so a later Create reuses it. It starts hidden with zero height and stays that
    // way until FitToVideoSurface; with no video surface, the engine gets a null host.
    if (videoSurface_ && !hostWindow_) {
        auto* host = new QWidget(videoSurface_.data());  // owned by the video surface
        host->setObjectName("playerHostWindow");
        host->setGeometry(0, 0, videoSurface_->width(), 0);
        host->hide();
        hostWindow_ = host;
    }
    std::string error;
    engine_ = LoadEngine(path, hostWindow_.data(), &error);
    if (!engine_) {
        qCWarning(lcPlayer) << "playback engine not available:" << error.c_str();
        return 0;
    }
    sink_.SetHandler(this);
    // On an Advise failure the engine is released, so HasEngine turns false and later calls are
    // skipped.
    if (!Check("Advise", engine_->get()->Advise(&sink_))) {
        engine_.reset();
        return 0;
    }
    return 1;
}

void CMyPlayer::FitToVideoSurface(QWidget* videoSurface) {
    if (!hostWindow_ || videoSurface == nullptr) {
        return;
    }
    hostWindow_->setGeometry(videoSurface->rect());
    hostWindow_->show();
}

IPlayerEngine* CMyPlayer::engine() const {
    return engine_ ? engine_->get() : nullptr;
}

bool CMyPlayer::Check(const char* operation, EngineResult result) const {
    if (result < 0) {
        qCWarning(lcPlayer) << "engine" << operation << "failed with" << result;
        return false;
    }
    return true;
}

void CMyPlayer::ShowMessage(const std::string& text) {
    if (messageBox_) {
        messageBox_(videoSurface_.data(), kPlayerMessageCaption, text);
    }
}

void CMyPlayer::ShowEngineMissingMessage() {
    ShowMessage(Format(kEngineMissingFormat, platform::ProgramFolder()) + kEngineDownloadAddress);
}

bool CMyPlayer::Open(const std::string& path) {
    if (!HasEngine()) {
        ShowEngineMissingMessage();
        return false;
    }
    // Config is written before Close and Open so the engine has it for this open; streamFlag false
    // marks a local file.
    SetConfigText(kConfigLocalOpen, "1");
    streamFlag = false;
    Close();
    EngineResult result = engine()->Open(path);
    // Check only logs negative results, so a positive result other than kEngineOk still fails
    // here, just unlogged.
    if (result != kEngineOk) {
        Check("Open", result);
        return false;
    }
    openedFlag = true;
    title = FileNamePart(path);
    // The WPARAM carries the address of path's characters, valid only while path lives.
    platform::SendMessage(mainWindow, platform::UM_RESOLVED,
                          reinterpret_cast<platform::WPARAM>(path.c_str()), 0);
    return true;
}

EngineResult CMyPlayer::PlayStream(const std::string& cookie, const std::string& address) {
    streamFlag = true;
    if (!HasEngine()) {
        return kEngineNotReady;
    }
    SetConfigText(kConfigStreamCookie, cookie);
    SetConfigText(kConfigServiceStream, "1");
    Close();
    EngineResult result = engine()->Open(address);
    if (result == kEngineOk) {
        openedFlag = true;
    } else {
        Check("Open", result);
    }
    return result;
}

std::int64_t CMyPlayer::GetConfigInt64(std::int32_t id) {
    if (!HasEngine()) {
        return 0;
    }
    std::string value;
    if (!Check("GetConfig", engine()->GetConfig(id, &value))) {
        return 0;
    }
    // Leading decimal digits as atoi reads them; nothing readable is 0.
    return std::strtoll(value.c_str(), nullptr, 10);
}

std::int32_t CMyPlayer::GetConfigInt(std::int32_t id) {
    // Wraps like a 32-bit counter instead of overflowing: a byte count past
    // 2 GiB still gives the right per-second difference in 32-bit arithmetic.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetConfigInt64(id)));
}

void CMyPlayer::SetConfigText(std::int32_t id, const std::string& text) {
    if (!HasEngine()) {
        return;
    }
    std::int32_t result = 0;
    Check("SetConfig", engine()->SetConfig(id, text, &result));
}

bool CMyPlayer::Play() {
    return HasEngine() && Check("Play", engine()->Play());
}
bool CMyPlayer::Pause() {
    return HasEngine() && Check("Pause", engine()->Pause());
}
bool CMyPlayer::Close() {
    return HasEngine() && Check("Close", engine()->Close());
}

bool CMyPlayer::PrepareEngine(std::int32_t value) {
    return HasEngine() && Check("PrepareEngine", engine()->PrepareEngine(value));
}

std::int32_t CMyPlayer::GetState() {
    // With no engine the && skips the call and the initial kEngineStateStopped is returned;
    // GetDuration and GetPosition fall back to 0 the same way.
    std::int32_t state = kEngineStateStopped;
    if (HasEngine() && !Check("GetState", engine()->GetState(&state))) {
        return kEngineStateStopped;
    }
    return state;
}

std::int32_t CMyPlayer::GetDuration() {
    std::int32_t value = 0;
    if (HasEngine() && !Check("GetDuration", engine()->GetDuration(&value))) {
        return 0;
    }
    return value;
}

std::int32_t CMyPlayer::GetPosition() {
    std::int32_t value = 0;
    if (HasEngine() && !Check("GetPosition", engine()->GetPosition(&value))) {
        return 0;
    }
    return value;
}

bool CMyPlayer::SetPosition(std::int32_t milliseconds) {
    std::int32_t result = 0;
    return HasEngine() && Check("SetPosition", engine()->SetPosition(milliseconds, &result));
}

bool CMyPlayer::SetVolume(std::int32_t volume) {
    std::int32_t result = 0;
    return HasEngine() && Check("SetVolume", engine()->SetVolume(volume, &result));
}

void CMyPlayer::OnWindowMessage(std::int32_t message, std::int32_t wParam, std::int32_t lParam) {
    switch (static_cast<platform::UINT>(message)) {
        case platform::WM_MOUSEMOVE:
            // wParam goes through uint32 so that -1 becomes 0xFFFFFFFF, not a sign-extended value,
            // in a wider WPARAM; OnBufferProgress does the same.
            platform::PostMessage(mainWindow, platform::WM_MOUSEMOVE,
                                  static_cast<platform::WPARAM>(static_cast<std::uint32_t>(wParam)),
                                  lParam);
            break;
        case platform::WM_LBUTTONDOWN:
            platform::PostMessage(mainWindow, platform::WM_LBUTTONDOWN, 0, 0);
            break;
        case platform::WM_LBUTTONDBLCLK:
            // A double click is forwarded as a full-screen toggle instead of the raw message.
            platform::PostMessage(mainWindow, platform::UM_TOGGLEFULLSCREEN, 0, 0);
            break;
        default:
            break;
    }
}

void CMyPlayer::OnStateChanged(std::int32_t, std::int32_t newState) {
    if (newState != kEngineStateStopped) {
        return;
    }
    // Only a change into the stopped state is acted on: end reason 0 posts UM_PLAYBACKENDED, 1
    // posts nothing, and any other value posts UM_TRYOTHERLINK.
    std::int32_t reason = GetConfigInt(kConfigEndReason);
    if (reason == 0) {
        platform::PostMessage(mainWindow, platform::UM_PLAYBACKENDED, 0, 0);
    } else if (reason != 1) {
        platform::PostMessage(mainWindow, platform::UM_TRYOTHERLINK, 0, 0);
    }
}

void CMyPlayer::OnOpened() {
    // duration is refreshed before the message is posted, so the main window reads the new length
    // when it handles it.
    duration = GetDuration();
    platform::PostMessage(mainWindow, platform::UM_MEDIAOPENED, 0, 0);
}

void CMyPlayer::OnEvent4(std::int32_t) {}

void CMyPlayer::OnBufferProgress(std::int32_t percent) {
    platform::PostMessage(mainWindow, platform::UM_BUFFERING,
                          static_cast<platform::WPARAM>(static_cast<std::uint32_t>(percent)), 0);
}

void CMyPlayer::OnEvent6() {}

void CMyPlayer::OnCodecMissing(const std::string& text) {
    ShowMessage(CodecMissingMessage(text));
    // Written after the message is shown, and only when an engine is loaded, since SetConfigText
    // skips otherwise.
    SetConfigText(kConfigCodecPrompt, "0");
}

}  // namespace zunvo::media
