// Opens one file through the engine module, headless, the way the client
// does, and exits at a chosen point: the first decoded frame, or after some
// seconds of playback. compare-player.sh runs it side by side with mpv.
//
//   player_bench_run --first-frame FILE
//   player_bench_run --play SECONDS FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QTimer>

#include "media/engine_loader.h"
#include "platform/paths.h"

namespace {

class ExitingSink : public zunvo::media::IEngineEventSink {
public:
    ExitingSink(bool exitAtFirstFrame, int playSeconds)
        : exitAtFirstFrame_(exitAtFirstFrame), playSeconds_(playSeconds) {}
    void Invoke(std::int32_t id, const std::vector<zunvo::media::EngineEventArg>& args) override {
        if (id != zunvo::media::kEventStateChanged || args.size() != 2) {
            return;
        }
        std::int32_t state = std::get<std::int32_t>(args[1]);
        if (state == zunvo::media::kEngineStatePlaying && !started_) {
            started_ = true;
            if (exitAtFirstFrame_) {
                QCoreApplication::exit(0);
            } else {
                QTimer::singleShot(playSeconds_ * 1000, [] { QCoreApplication::exit(0); });
            }
        } else if (state == zunvo::media::kEngineStateStopped) {
            QCoreApplication::exit(started_ ? 0 : 2);  // ended early, or never played
        }
    }

private:
    bool exitAtFirstFrame_;
    int playSeconds_;
    bool started_ = false;
};

int Usage() {
    std::fprintf(stderr, "usage: player_bench_run --first-frame FILE | --play SECONDS FILE\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    std::string mode = argv[1];
    bool firstFrame = mode == "--first-frame";
    int seconds = 0;
    std::string file;
    if (firstFrame && argc == 3) {
        file = argv[2];
    } else if (mode == "--play" && argc == 4) {
        seconds = std::atoi(argv[2]);
        file = argv[3];
    } else {
        return Usage();
    }
    QCoreApplication application(argc, argv);
    std::string error;
    auto engine = zunvo::media::LoadEngine(
        zunvo::platform::ProgramFile(zunvo::media::kEngineModuleFileName), nullptr, &error);
    if (!engine) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ExitingSink sink(firstFrame, seconds);
    engine->get()->Advise(&sink);
    if (engine->get()->Open(file) != zunvo::media::kEngineOk) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    int code = application.exec();
    engine->get()->Advise(nullptr);
    return code;
}
