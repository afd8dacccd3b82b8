#include "platform/shell.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <mutex>
#include <utility>

namespace zunvo::platform {

Q_LOGGING_CATEGORY(lcShell, "zunvo.platform.shell")

namespace {
std::mutex recorderMutex;
ShellOpenRecorder& Recorder() {
    static ShellOpenRecorder recorder;
    return recorder;
}
}  // namespace

void SetShellOpenRecorder(ShellOpenRecorder recorder) {
    std::lock_guard<std::mutex> lock(recorderMutex);
    Recorder() = std::move(recorder);
}

bool ShellOpen(const std::string& target) {
    if (target.empty() || target.front() == '-') {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(recorderMutex);
        if (Recorder()) {
            Recorder()(target);
            return true;
        }
    }
    const bool started =
        QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(target)});
    if (!started) {
        qCWarning(lcShell) << "cannot start xdg-open for" << target.c_str();
    }
    return started;
}

}  // namespace zunvo::platform
