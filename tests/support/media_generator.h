#pragma once

#include <filesystem>
#include <string>

namespace zunvo::test {

// Media for tests, made with ffmpeg's lavfi test sources. Files are cached in
// the build folder (<build>/test-media) under a name derived from their
// description, so suites running in parallel share them; a file is written
// under a temporary name and renamed into place, so no reader sees half of
// one. Every function throws std::runtime_error when ffmpeg fails.
struct ClipSpec {
    double seconds = 5;
    int width = 320;
    int height = 240;
    int fps = 25;
    std::string videoCodec = "libx264";  // an ffmpeg encoder name
    std::string container = "mp4";       // file extension: mp4 (moov first), mkv, webm...
    bool audio = true;                   // a 440 Hz sine track (AAC, or Opus in webm)
    // Extra encoder quality: "" for the encoder's default, else a bitrate
    // like "4M" (makes larger files for cache-size tests).
    std::string videoBitrate;
    // Film grain on every frame: with a high bitrate, large files.
    bool grain = false;
};

std::filesystem::path GenerateClip(const ClipSpec& spec);

// A file with a media extension that no demuxer accepts: the first part of a
// real clip whose index is at the end, so the container cannot be opened.
std::filesystem::path CorruptMediaFile();

// A Matroska clip whose video track names a codec no decoder knows (the
// codec identifier of a real H.264 track, altered).
std::filesystem::path UnknownCodecFile();

// A SubRip subtitle file with `cues` one-second cues ("第N句" / "line N").
std::filesystem::path SubtitleFile(int cues = 10);

// The folder the generated media lives in.
std::filesystem::path MediaCacheFolder();

}  // namespace zunvo::test
