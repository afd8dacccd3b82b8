// The engine module, headless, on generated clips: opening, the play and
// pause states, seeking, the end of a file and a file that cannot be played.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <filesystem>

#include "engine_harness.h"
#include "support/media_generator.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::test {
namespace {

using namespace std::chrono_literals;
using media::kEngineStatePaused;
using media::kEngineStatePlaying;
using media::kEngineStateStopped;

ClipSpec Clip(double seconds, int width = ClipSpec{}.width, int height = ClipSpec{}.height) {
    ClipSpec spec;
    spec.seconds = seconds;
    spec.width = width;
    spec.height = height;
    return spec;
}

std::int32_t Position(const EngineUnderTest& engine) {
    std::int32_t position = -1;
    EXPECT_EQ(engine->GetPosition(&position), media::kEngineOk);
    return position;
}

std::int32_t Duration(const EngineUnderTest& engine) {
    std::int32_t duration = -1;
    EXPECT_EQ(engine->GetDuration(&duration), media::kEngineOk);
    return duration;
}

TEST(EnginePlayback, OpenPlayPauseSeekAndNaturalEnd) {
    ScopedTestHome home;
    ClipSpec spec;
    spec.seconds = 4;
    auto clip = GenerateClip(spec);
    EngineUnderTest engine = StartEngine();
    EXPECT_EQ(engine.State(), kEngineStateStopped);

    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(PumpUntil([&] { return engine.sink->Count(media::kEventOpened) == 1; }, 10s));
    // The duration is known when the opened event arrives.
    EXPECT_NEAR(Duration(engine), 4000, 100);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 10s));
    EXPECT_EQ(engine.Config(media::kConfigCanTakeSubtitle), "1");

    ASSERT_EQ(engine->Pause(), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePaused, 2s));
    EXPECT_EQ(engine.State(), kEngineStatePaused);
    // Paused means the position stands still.
    PumpFor(300ms);
    std::int32_t pausedAt = Position(engine);
    PumpFor(500ms);
    EXPECT_EQ(Position(engine), pausedAt);

    // The engine answers a seek's target at once, and the player reports
    // where it landed later.
    std::int32_t result = 0;
    ASSERT_EQ(engine->SetPosition(2500, &result), media::kEngineOk);
    EXPECT_NEAR(Position(engine), 2500, 500);

    // Played on, the position leaves the target: forward from there when
    // the seek landed, or from far below it when it did not.
    ASSERT_EQ(engine->Play(), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 2s));
    PumpUntil(
        [&] {
            const std::int32_t position = Position(engine);
            return position > 2500 || position < 2000;
        },
        5s);
    EXPECT_GT(Position(engine), 2500);

    ASSERT_TRUE(engine.WaitForState(kEngineStateStopped, 10s));
    EXPECT_EQ(engine.Config(media::kConfigEndReason), "0");
    EXPECT_EQ(engine.Config(media::kConfigCanTakeSubtitle), "0");
    EXPECT_FALSE(engine.sink->CalledOffUiThread());
    // The opened event comes before any playing state, and only once.
    auto states = engine.sink->States();
    EXPECT_EQ(states.front(), media::kEngineStateOpening);
    EXPECT_EQ(states.back(), kEngineStateStopped);
}

TEST(EnginePlayback, AClipPlayedToItsEndWithoutASoundDeviceEndsNormally) {
    ScopedTestHome home;
    ClipSpec spec;
    spec.seconds = 3;
    auto clip = GenerateClip(spec);
    // An audio output that cannot start: its file is a folder. The picture
    // still plays, as on a machine without a sound card.
    ScopedEnv noSound("ZUNVO_MPV_OPTIONS", "ao=pcm;ao-pcm-file=" + home.root().string());
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 10s));
    ASSERT_TRUE(engine.WaitForState(kEngineStateStopped, 10s));
    // The whole clip was shown: a normal end, not a failed one.
    EXPECT_EQ(engine.Config(media::kConfigEndReason), media::kEndReasonNormal);
}

TEST(EnginePlayback, SeekLandsNearTheTargetWhilePlaying) {
    ScopedTestHome home;
    ClipSpec spec;
    spec.seconds = 12;
    spec.fps = 24;
    auto clip = GenerateClip(spec);
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 10s));
    for (std::int32_t target : {9000, 1000, 6500}) {
        std::int32_t result = 0;
        QElapsedTimer sinceSeek;
        sinceSeek.start();
        ASSERT_EQ(engine->SetPosition(target, &result), media::kEngineOk);
        // Playback goes on after the seek: allow for the time since. Until
        // the player reports from the new place, the engine answers the
        // target itself or a position from before the seek; so the wait is
        // for one past the target that the time since allows.
        PumpUntil(
            [&] {
                const std::int32_t position = Position(engine);
                return position > target && position <= target + 500 + sinceSeek.elapsed();
            },
            5s);
        std::int32_t position = Position(engine);
        EXPECT_GE(position, target - 500) << "target " << target;
        EXPECT_LE(position, target + 500 + sinceSeek.elapsed()) << "target " << target;
    }
}

struct UnplayableCase {
    const char* name;
    std::function<std::filesystem::path(const ScopedTestHome&)> file;
};

void PrintTo(const UnplayableCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineUnplayable : public testing::TestWithParam<UnplayableCase> {};

TEST_P(EngineUnplayable, EndsStoppedWithAFailureReason) {
    ScopedTestHome home;
    auto file = GetParam().file(home);
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(file.string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStateStopped, 10s));
    std::string reason = engine.Config(media::kConfigEndReason);
    EXPECT_NE(reason, "0");
    EXPECT_NE(reason, "1");
    EXPECT_EQ(engine.sink->Count(media::kEventOpened), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EngineUnplayable,
    testing::Values(UnplayableCase{"CutContainer",
                                   [](const ScopedTestHome&) { return CorruptMediaFile(); }},
                    UnplayableCase{"TextWithVideoName",
                                   [](const ScopedTestHome& home) {
                                       auto path = home.root() / "notes.mkv";
                                       WriteFileBytes(path, std::string(4096, 'x'));
                                       return path;
                                   }},
                    UnplayableCase{"EmptyFile",
                                   [](const ScopedTestHome& home) {
                                       auto path = home.root() / "empty.mp4";
                                       WriteFileBytes(path, "");
                                       return path;
                                   }}),
    [](const testing::TestParamInfo<UnplayableCase>& info) { return info.param.name; });

TEST(EnginePlayback, AnUnknownCodecIsReportedThenPlaybackFails) {
    ScopedTestHome home;
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(UnknownCodecFile().string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStateStopped, 10s));
    ASSERT_EQ(engine.sink->Count(media::kEventCodecMissing), 1);
    for (const auto& event : engine.sink->events()) {
        if (event.id == media::kEventCodecMissing) {
            // Where the decoder would go: a file in a folder beside the engine.
            std::filesystem::path where = std::get<std::string>(event.args.at(0));
            EXPECT_EQ(where.parent_path(), ProgramDir() / "codecs");
        }
    }
    EXPECT_EQ(engine.Config(media::kConfigEndReason), media::kEndReasonMediaFailed);
}

bool LibmpvMapped() {
    return LibraryMapped("/libmpv.so");
}

// An idle engine carries no libmpv: it comes with the first file, and calls
// made before then (the client sets the volume at start) are answered.
TEST(EnginePlayback, LibmpvArrivesWithTheFirstFile) {
    if (LibmpvMapped()) {
        GTEST_SKIP() << "an earlier test of this process loaded libmpv";
    }
    ScopedTestHome home;
    ClipSpec spec;
    spec.seconds = 2;
    auto clip = GenerateClip(spec);
    EngineUnderTest engine = StartEngine();
    std::int32_t result = 0;
    EXPECT_EQ(engine->PrepareEngine(-1), media::kEngineOk);
    EXPECT_EQ(engine->SetVolume(40, &result), media::kEngineOk);
    EXPECT_EQ(result, 40);
    EXPECT_EQ(engine->Play(), media::kEngineOk);
    EXPECT_EQ(engine->Close(), media::kEngineOk);
    EXPECT_EQ(engine->Open(""), media::kEngineInvalidArgument);
    EXPECT_FALSE(LibmpvMapped());

    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 10s));
    EXPECT_TRUE(LibmpvMapped());
    ASSERT_TRUE(engine.WaitForState(kEngineStateStopped, 10s));
    EXPECT_EQ(engine.Config(media::kConfigEndReason), "0");
}

// The core is made off the caller's thread: what is asked of the engine while
// it is being made holds once it is up.
TEST(EnginePlayback, CallsMadeWhileTheCoreStartsHold) {
    ScopedTestHome home;
    const auto firstClip = GenerateClip(Clip(6));
    const auto secondClip = GenerateClip(Clip(2, 160, 120));

    {
        // Closed before the core is up: nothing is played or reported but
        // the opening and the stop.
        EngineUnderTest engine = StartEngine();
        ASSERT_EQ(engine->Open(firstClip.string()), media::kEngineOk);
        ASSERT_EQ(engine->Close(), media::kEngineOk);
        PumpFor(2s);
        EXPECT_EQ(engine.State(), kEngineStateStopped);
        EXPECT_EQ(engine.sink->Count(media::kEventOpened), 0);
        EXPECT_EQ(engine.Config(media::kConfigEndReason), "1");
    }
    {
        // Opened twice before the core is up: the second file is the one
        // played, to its end.
        EngineUnderTest engine = StartEngine();
        ASSERT_EQ(engine->Open(firstClip.string()), media::kEngineOk);
        ASSERT_EQ(engine->Open(secondClip.string()), media::kEngineOk);
        ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 10s));
        ASSERT_TRUE(PumpUntil([&] { return Duration(engine) > 0; }, 5s));
        EXPECT_NEAR(Duration(engine), 2000, 100);
        ASSERT_TRUE(engine.WaitForState(kEngineStateStopped, 10s));
        EXPECT_EQ(engine.Config(media::kConfigEndReason), "0");
        EXPECT_EQ(engine.sink->Count(media::kEventOpened), 1);
    }
    {
        // Dropped while the core is still being made: no crash, no leak of
        // the core that was on its way.
        EngineUnderTest engine = StartEngine();
        ASSERT_EQ(engine->Open(firstClip.string()), media::kEngineOk);
    }
}

TEST(EnginePlayback, RefusesWhatItCannotOpenAtOnce) {
    ScopedTestHome home;
    EngineUnderTest engine = StartEngine();
    EXPECT_EQ(engine->Open(""), media::kEngineInvalidArgument);
    EXPECT_EQ(engine->Open((home.root() / "missing.mp4").string()), media::kEngineFileNotFound);
    EXPECT_EQ(engine->Open(home.root().string()), media::kEngineFileNotFound);
    PumpFor(300ms);
    EXPECT_TRUE(engine.sink->events().empty());
    EXPECT_EQ(engine.State(), kEngineStateStopped);
}

TEST(EnginePlayback, CloseStopsWithNothingToReport) {
    ScopedTestHome home;
    ClipSpec spec;
    spec.seconds = 6;
    auto clip = GenerateClip(spec);
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 10s));
    ASSERT_EQ(engine->Close(), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStateStopped, 2s));
    EXPECT_EQ(engine.Config(media::kConfigEndReason), "1");
    // The closed file's own end must not reach the sink later.
    PumpFor(500ms);
    EXPECT_EQ(engine.sink->States().back(), kEngineStateStopped);
    EXPECT_EQ(engine.sink->Count(media::kEventStateChanged),
              static_cast<int>(engine.sink->States().size()));
}

TEST(EnginePlayback, ReopeningReplacesTheFileWithoutAStaleEnd) {
    ScopedTestHome home;
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(GenerateClip(Clip(6)).string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 10s));
    ASSERT_EQ(engine->Close(), media::kEngineOk);
    ASSERT_EQ(engine->Open(GenerateClip(Clip(3, 160, 120)).string()),
              media::kEngineOk);
    ASSERT_TRUE(PumpUntil([&] { return engine.sink->Count(media::kEventOpened) == 2; }, 10s));
    EXPECT_NEAR(Duration(engine), 3000, 100);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 5s));
    ASSERT_TRUE(engine.WaitForState(kEngineStateStopped, 8s));
    EXPECT_EQ(engine.Config(media::kConfigEndReason), "0");
}

TEST(EngineConfig, KeepsPlainItemsAndGuardsItsOwn) {
    ScopedTestHome home;
    EngineUnderTest engine = StartEngine();
    std::int32_t result = 0;
    for (std::int32_t item : {media::kConfigCodecPrompt, media::kConfigLocalOpen,
                              media::kConfigServiceStream, media::kConfigStreamCookie}) {
        EXPECT_EQ(engine->SetConfig(item, "value-" + std::to_string(item), &result),
                  media::kEngineOk);
        EXPECT_EQ(engine.Config(item), "value-" + std::to_string(item));
    }
    EXPECT_EQ(engine.Config(media::kConfigEndReason), "1");
    EXPECT_EQ(engine.Config(media::kConfigBytesReceived), "0");
    EXPECT_EQ(engine.Config(media::kConfigCanTakeSubtitle), "0");
    EXPECT_LT(engine->SetConfig(media::kConfigEndReason, "0", &result), 0);
    EXPECT_LT(engine->SetConfig(media::kConfigStallLimitMs, "soon", &result), 0);
    EXPECT_LT(engine->SetConfig(media::kConfigStallLimitMs, "-5", &result), 0);
    EXPECT_EQ(engine->SetConfig(media::kConfigStallLimitMs, "2500", &result), media::kEngineOk);
    EXPECT_EQ(engine.Config(media::kConfigStallLimitMs), "2500");
    // A subtitle needs open media.
    EXPECT_LT(engine->SetConfig(media::kConfigSubtitleFile, SubtitleFile().string(), &result), 0);
    EXPECT_EQ(engine->SetVolume(150, &result), media::kEngineOk);
    EXPECT_EQ(result, 100);
}

TEST(EngineSubtitles, AFileSetThroughItemBecomesTheActiveTrack) {
    ScopedTestHome home;
    ClipSpec spec;
    spec.seconds = 8;
    auto clip = GenerateClip(spec);
    // A copy with a non-ASCII name: paths go through as UTF-8.
    auto subtitle = home.root() / "字幕.srt";
    std::filesystem::copy_file(SubtitleFile(), subtitle);
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(kEngineStatePlaying, 10s));
    EXPECT_EQ(engine.Config(media::kConfigSubtitleFile), "");
    std::int32_t result = 0;
    ASSERT_EQ(engine->SetConfig(media::kConfigSubtitleFile, subtitle.string(), &result),
              media::kEngineOk);
    EXPECT_TRUE(PumpUntil(
        [&] { return engine.Config(media::kConfigSubtitleFile) == subtitle.string(); }, 5s));
    EXPECT_LT(
        engine->SetConfig(media::kConfigSubtitleFile, (home.root() / "none.srt").string(), &result),
        0);
}

}  // namespace
}  // namespace zunvo::test
