#include "platform/sound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        wav_ = (home_.root() / "down_voice.wav").string();
        test::WriteFileBytes(wav_, "RIFF....WAVE");
        bin_ = home_.root() / "bin";
        std::filesystem::create_directories(bin_);
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    // A stand-in player on a PATH of only our folder; it writes down its arguments.
    void InstallPlayer(const std::string& name) {
        const auto script = bin_ / name;
        test::WriteFileBytes(script, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + log() +
                                         ".part'\n/bin/mv '" + log() + ".part' '" + log() + "'\n");
        chmod(script.c_str(), 0755);
    }
    std::string log() const { return (home_.root() / "played.txt").string(); }
    std::string WaitForLog() const {
        test::PollUntil([this] { return std::filesystem::exists(log()); }, 5s);
        return test::ReadFileBytes(log());
    }

    test::ScopedTestHome home_;
    std::string wav_;
    std::filesystem::path bin_;
    std::string oldPath_;
};

TEST_F(Sound, TheRecorderSeesWhatWouldPlay) {
    std::vector<std::string> played;
    SetSoundRecorder([&](const std::string& path) { played.push_back(path); });
    EXPECT_TRUE(PlaySoundFile(wav_));
    EXPECT_FALSE(PlaySoundFile((home_.root() / "missing.wav").string()));
    EXPECT_FALSE(PlaySoundFile(""));
    SetSoundRecorder(nullptr);
    EXPECT_EQ(played, std::vector<std::string>{wav_});
}

TEST_F(Sound, PlaysThroughTheFirstPlayerFound) {
    const struct {
        std::vector<std::string> installed;
        std::string expectedStart;  // program name and the arguments before the file
    } cases[] = {
        {{"paplay", "aplay"}, "paplay|"},
        {{"aplay"}, "aplay|-q|"},
        {{"ffplay", "pw-play"}, "pw-play|"},
        {{"ffplay"}, "ffplay|-nodisp|-autoexit|-loglevel|quiet|"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(bin_);
        std::filesystem::create_directories(bin_);
        std::filesystem::remove(log());
        for (const auto& player : c.installed) {
            InstallPlayer(player);
        }
        setenv("PATH", bin_.c_str(), 1);
        ASSERT_TRUE(PlaySoundFile(wav_)) << c.expectedStart;
        const std::string played = WaitForLog();
        EXPECT_EQ(played, bin_.string() + "/" + c.expectedStart + wav_ + "|");
    }
}

TEST_F(Sound, WithoutAPlayerNothingHappens) {
    setenv("PATH", bin_.c_str(), 1);  // empty folder
    EXPECT_FALSE(PlaySoundFile(wav_));
}

}  // namespace
}  // namespace zunvo::platform
