#include "platform/sound.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/paths.h"

namespace zunvo::platform {

Q_LOGGING_CATEGORY(lcSound, "zunvo.platform.sound")

namespace {
std::mutex recorderMutex;
SoundRecorder& Recorder() {
    static SoundRecorder recorder;
    return recorder;
}

struct Player {
    const char* program;
    QStringList argumentsBeforeFile;
};
}  // namespace

void SetSoundRecorder(SoundRecorder recorder) {
    std::lock_guard<std::mutex> lock(recorderMutex);
    Recorder() = std::move(recorder);
}

bool PlaySoundFile(const std::string& path) {
    if (path.empty() || !FileExists(path)) {
        return false;
    }
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).string();
    if (error) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(recorderMutex);
        if (Recorder()) {
            Recorder()(path);
            return true;
        }
    }
    const Player players[] = {
        {"pw-play", {}},
        {"paplay", {}},
        {"aplay", {QStringLiteral("-q")}},
        {"ffplay",
         {QStringLiteral("-nodisp"), QStringLiteral("-autoexit"), QStringLiteral("-loglevel"),
          QStringLiteral("quiet")}},
    };
    for (const auto& player : players) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player.program));
        if (program.isEmpty()) {
            continue;
        }
        QStringList arguments = player.argumentsBeforeFile;
        // An absolute path never starts with '-', so no player reads it as an option.
        arguments << QString::fromStdString(absolute);
        if (QProcess::startDetached(program, arguments)) {
            return true;
        }
    }
    qCDebug(lcSound) << "no sound player for" << path.c_str();
    return false;
}

}  // namespace zunvo::platform
