#include "mainwnd/startup_worker.h"

#include <QLoggingCategory>

#include "platform/messages.h"
#include "platform/workers.h"

namespace zunvo::mainwnd {

Q_LOGGING_CATEGORY(lcStartup, "zunvo.mainwnd.startup")

namespace pf = zunvo::platform;

bool StartupUi::Run(std::function<void()> call, bool wait) const {
    if (!*alive_) {
        return false;
    }
    auto ran = std::make_shared<bool>(false);
    // The flag is read again on the UI thread, where the owner goes.
    pf::RunOnUiThread(
        [alive = alive_, ran, call = std::move(call)] {
            if (*alive && call) {
                call();
                *ran = true;
            }
        },
        wait);
    return wait ? *ran : true;
}

StartupWorker::StartupWorker() : alive_(std::make_shared<std::atomic<bool>>(true)) {}

StartupWorker::~StartupWorker() {
    *alive_ = false;
}

void StartupWorker::Add(std::string name, Step step) {
    steps_.push_back({std::move(name), std::move(step)});
}

void StartupWorker::Start() {
    if (started_) {
        return;
    }
    started_ = true;
    pf::StartWorker([steps = steps_, alive = alive_] {
        const StartupUi ui(alive);
        for (const NamedStep& step : steps) {
            if (!*alive || pf::ShutdownRequested()) {
                return;
            }
            qCDebug(lcStartup) << "start-up step:" << step.name.c_str();
            if (step.run) {
                step.run(ui);
            }
        }
    });
}

}  // namespace zunvo::mainwnd
