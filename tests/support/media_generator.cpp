#include "media_generator.h"

#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "test_env.h"

namespace zunvo::test {
namespace fs = std::filesystem;

namespace {

std::string Key(const ClipSpec& spec) {
    std::ostringstream key;
    key << "clip-" << spec.seconds << "s-" << spec.width << "x" << spec.height << "-" << spec.fps
        << "fps-" << spec.videoCodec << (spec.audio ? "-a" : "-na");
    if (!spec.videoBitrate.empty()) {
        key << "-" << spec.videoBitrate;
    }
    if (spec.grain) {
        key << "-grain";
    }
    key << "." << spec.container;
    return key.str();
}

fs::path TemporaryBeside(const fs::path& target) {
    return target.parent_path() /
           (".tmp-" + std::to_string(getpid()) + "-" + target.filename().string());
}

void RunFfmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        throw std::runtime_error("ffmpeg failed: " + ffmpeg.readAll().toStdString());
    }
}

// The bytes of a two-second 160x120 H.264 clip in `format`, made through a
// scratch file in the media cache named after `scratchName` and removed again.
std::string SmallClipBytes(const std::string& scratchName, const char* format) {
    fs::path whole = TemporaryBeside(MediaCacheFolder() / scratchName);
    RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "libx264",
               "-preset", "veryfast", "-pix_fmt", "yuv420p", "-f", format,
               QString::fromStdString(whole.string())});
    std::string bytes = ReadFileBytes(whole);
    fs::remove(whole);
    return bytes;
}

// Writes `target` through `make` (which writes the path it is given) unless
// it exists already.
template <typename Make>
fs::path Cached(const fs::path& target, Make make) {
    if (fs::exists(target)) {
        return target;
    }
    fs::path temporary = TemporaryBeside(target);
    make(temporary);
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        if (!fs::exists(target)) {
            throw std::runtime_error("cannot place " + target.string());
        }
    }
    return target;
}

}  // namespace

fs::path MediaCacheFolder() {
    fs::path folder = BuildDir() / "test-media";
    fs::create_directories(folder);
    return folder;
}

fs::path GenerateClip(const ClipSpec& spec) {
    fs::path target = MediaCacheFolder() / Key(spec);
    return Cached(target, [&spec](const fs::path& out) {
        QString duration = QString::number(spec.seconds);
        QStringList args{"-f", "lavfi", "-i",
                         QString("testsrc2=size=%1x%2:rate=%3:duration=%4")
                             .arg(spec.width)
                             .arg(spec.height)
                             .arg(spec.fps)
                             .arg(duration)};
        if (spec.audio) {
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(duration);
        }
        if (spec.grain) {
            args << "-vf"
                 << "noise=alls=60:allf=t+u";
        }
        args << "-c:v" << QString::fromStdString(spec.videoCodec);
        if (spec.videoCodec == "libx264") {
            args << "-preset"
                 << "veryfast"
                 << "-pix_fmt"
                 << "yuv420p";
        }
        if (!spec.videoBitrate.empty()) {
            QString rate = QString::fromStdString(spec.videoBitrate);
            args << "-b:v" << rate << "-maxrate" << rate << "-bufsize" << rate;
        }
        if (spec.audio) {
            args << "-c:a" << (spec.container == "webm" ? "libopus" : "aac") << "-shortest";
        }
        if (spec.container == "mp4") {
            args << "-movflags"
                 << "+faststart";
        }
        args << "-f"
             << QString::fromStdString(spec.container == "mkv" ? "matroska" : spec.container)
             << QString::fromStdString(out.string());
        RunFfmpeg(args);
    });
}

fs::path CorruptMediaFile() {
    fs::path target = MediaCacheFolder() / "corrupt.mp4";
    return Cached(target, [](const fs::path& out) {
        // Index at the end, then cut: the demuxer finds data but no index.
        std::string bytes = SmallClipBytes("corrupt-source.mp4", "mp4");
        WriteFileBytes(out, bytes.substr(0, bytes.size() / 2));
    });
}

fs::path UnknownCodecFile() {
    fs::path target = MediaCacheFolder() / "unknown-codec.mkv";
    return Cached(target, [](const fs::path& out) {
        std::string bytes = SmallClipBytes("unknown-codec-source.mkv", "matroska");
        const std::string known = "V_MPEG4/ISO/AVC";
        auto at = bytes.find(known);
        if (at == std::string::npos) {
            throw std::runtime_error("no H.264 codec identifier in the generated clip");
        }
        bytes.replace(at, known.size(), "V_ZZZZZ/ISO/AVC");
        WriteFileBytes(out, bytes);
    });
}

fs::path SubtitleFile(int cues) {
    fs::path target = MediaCacheFolder() / ("subtitles-" + std::to_string(cues) + ".srt");
    return Cached(target, [cues](const fs::path& out) {
        std::ostringstream text;
        for (int i = 0; i < cues; ++i) {
            char timing[64];
            std::snprintf(timing, sizeof timing, "00:00:%02d,000 --> 00:00:%02d,900", i, i);
            text << i + 1 << "\n" << timing << "\n第" << i + 1 << "句 line " << i + 1 << "\n\n";
        }
        WriteFileBytes(out, text.str());
    });
}

}  // namespace zunvo::test
