// The longest stall of the UI thread while a login waits 3 s for its reply
// (target: under 50 ms). The real main window opens the real login window
// from its caption; a local server answers the login after 3 s. A 5 ms timer
// on the UI thread records how late each of its ticks comes; the reported
// time of an iteration is the longest lateness from the press of 登录 until
// the window has closed and the caption shows the account.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "mainwnd/main_wnd.h"
#include "platform/client_messages.h"
#include "platform/messages.h"
#include "toolkit/toolkit.h"
#include "windows/login_wnd.h"
#include "ui_stall_meter.h"

using zunvo::bench::Pump;
using zunvo::bench::StallMeter;

namespace {

namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr auto kReplyDelay = 3s;

// Answers the login after kReplyDelay, the user info at once.
class DelayedService {
public:
    DelayedService() {
        server_.Post(
            "/zazaderazud/zazaderazudServer", [](const httplib::Request&, httplib::Response& res) {
                std::this_thread::sleep_for(kReplyDelay);
                res.set_content(R"({"status":1,"uid":"7","info":"ok"})", "application/json");
            });
        server_.Get("/zazaderazud/zazaderazudPay",
                    [](const httplib::Request&, httplib::Response& res) {
                        res.set_content(R"({"status":1,"isVIP":1,"bDown":1})", "application/json");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~DelayedService() {
        server_.stop();
        thread_.join();
    }
    int Port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};



void BM_LoginWaitStall(benchmark::State& state) {
    DelayedService service;
    const std::string connect = "api.bench:8080:127.0.0.1:" + std::to_string(service.Port());
    setenv("ZUNVO_SERVICE_HOST", "api.bench", 1);
    setenv("ZUNVO_CONNECT_TO", connect.c_str(), 1);

    auto* window = new zunvo::mainwnd::CMainWnd();
    const pf::HWND handle = window->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                                           DuiLib::WS_EX_WINDOWEDGE, 0, 0, 968, 600);
    window->ShowWindow(true, true);
    // Let the window's own start settle before measuring.
    Pump([] { return false; }, 1500ms);

    StallMeter meter;
    double worstOverall = 0;
    for (auto _ : state) {
        zunvo::windows::CLoginWnd::SetShownObserver([&](zunvo::windows::CLoginWnd& login) {
            login.FindControl("edit_username")->SetText("影迷");
            login.FindControl("edit_password")->SetText("zunvo");
            QTimer::singleShot(50, [&login, &meter] {
                meter.Begin();
                static_cast<DuiLib::CButtonUI*>(login.FindControl("lobtn"))->Activate();
            });
        });
        // The modal login window runs inside this click until it closes.
        static_cast<DuiLib::CButtonUI*>(window->FindControl("btnLogin"))->Activate();
        Pump([&] { return window->Account().State() == zunvo::online::AccountState::kVip; }, 10s);
        const double worst = meter.End();
        if (window->Account().State() != zunvo::online::AccountState::kVip) {
            state.SkipWithError("the login did not complete");
            break;
        }
        worstOverall = std::max(worstOverall, worst);
        state.SetIterationTime(worst / 1000.0);
        window->Manager().SendNotify(window->FindControl("btConfig"), "menu_logout");
        Pump([] { return false; }, 100ms);
    }
    state.counters["worst_stall_ms"] = worstOverall;
    zunvo::windows::CLoginWnd::SetShownObserver(nullptr);
    DuiLib::DestroyWindow(handle);
    // The destroyed window posts quit; let it run out.
    pf::PostQuitMessage(0);
    pf::RunMessageLoop();
}
BENCHMARK(BM_LoginWaitStall)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Settings of this run only.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("zunvo-login-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const zunvo::toolkit::ResourceBlob* skin = zunvo::toolkit::FindResource(130, "ZIPRES");
    if (skin == nullptr ||
        !DuiLib::CPaintManagerUI::SetResourceZip(skin->data, static_cast<unsigned>(skin->size))) {
        std::fprintf(stderr, "the client skin is not embedded in this benchmark\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
