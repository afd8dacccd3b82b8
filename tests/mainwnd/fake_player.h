/*
 * Implements IPlayerControl for the main window tests, recording what the window asks of the
 * engine. Its public fields serve both as inputs a test sets before acting (state, position,
 * durations, stream, bytes, startOk, engine) and as counters and logs it reads afterwards. Play,
 * Pause and Close set state to 5, 3 and 0, which GetState then returns, so a toggle the window
 * makes is seen on its next query. Start must come first: it records the window handle that Open
 * later sends UM_RESOLVED to. SetConfigText stores text per id and GetConfigInt reads it back as a
 * number.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mainwnd/main_wnd_services.h"
#include "media/my_player.h"
#include "platform/client_messages.h"
#include "platform/messages.h"

namespace zunvo::mainwnd {

// The engine as the window sees it, recording what the window asks of it. A
// local open is reported to the window the way the real host reports it
// (UM_RESOLVED with the path, sent during the open).
class FakePlayer : public IPlayerControl {
public:
    int state = 0;
    int position = 0;
    int duration = 60000;
    // Stays -1 until the window calls SetVolume, so a test can tell whether any volume was
    // applied.
    int volume = -1;
    bool startOk = true;
    int starts = 0;
    int prepared = 0;
    int releases = 0;
    // Returned by StoredDuration and used by the progress tick as the total time, apart from
    // duration, which GetDuration returns and the seek keys test against.
    int storedDuration = 1000;
    int storedPosition = 0;
    bool stream = false;
    long long bytes = 0;
    std::string title;
    int pauses = 0;
    int plays = 0;
    int closes = 0;
    std::vector<int> seeks;
    // The play flow's side.
    bool engine = true;
    int engineMissingShown = 0;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, std::string>> streams;  // cookie, address
    std::map<int, std::string> config;
    platform::HWND mainWindow = 0;

    bool Start(platform::HWND window, QWidget* surface) override {
        ++starts;
        mainWindow = window;
        // A null surface fails the calling test, but Start still returns startOk.
        EXPECT_NE(surface, nullptr);
        return startOk;
    }
    void PrepareEngine(int value) override { prepared = value; }
    void Release() override { ++releases; }
    int StoredDuration() override { return storedDuration; }
    void StorePosition(int ms) override { storedPosition = ms; }
    bool IsStream() override { return stream; }
    long long BytesReceived() override { return bytes; }
    void ForgetMedia() override { title.clear(); }
    std::string Title() override { return title; }
    int GetState() override { return state; }
    void Play() override {
        ++plays;
        state = 5;
    }
    void Pause() override {
        ++pauses;
        state = 3;
    }
    void Close() override {
        ++closes;
        state = 0;
    }
    int GetPosition() override { return position; }
    int GetDuration() override { return duration; }
    void SetPosition(int ms) override { seeks.push_back(ms); }
    void SetVolume(int v) override { volume = v; }
    int GetConfigInt(int id) override {
        const auto found = config.find(id);
        // Missing ids read as 0, and so does text that atoi cannot parse.
        return found == config.end() ? 0 : std::atoi(found->second.c_str());
    }

    bool HasEngine() override { return engine; }
    void ShowEngineMissingMessage() override { ++engineMissingShown; }
    void SetConfigText(std::int32_t id, const std::string& text) override { config[id] = text; }
    bool Open(const std::string& path) override {
        opened.push_back(path);
        title = media::FileNamePart(path);
        // The WPARAM points into the caller's path string, so the receiver can rely on it only
        // while this send runs.
        platform::SendMessage(mainWindow, platform::UM_RESOLVED,
                              reinterpret_cast<platform::WPARAM>(path.c_str()), 0);
        return true;
    }
    media::EngineResult PlayStream(const std::string& cookie, const std::string& address) override {
        streams.emplace_back(cookie, address);
        return media::kEngineOk;
    }
    void SetTitle(const std::string& text) override { title = text; }
};

}  // namespace zunvo::mainwnd
