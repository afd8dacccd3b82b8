// The catalogue page of the real main window against the reference service
// holding a 10,000-film catalogue, on loopback:
//  - BM_SearchToRowsPainted: from the return key in the search box until the
//    list has painted the answer's rows (target: median under 50 ms);
//  - BM_PagingStall: the longest stall of the UI thread while paging through
//    20 pages (target: under 50 ms). A 5 ms timer on the UI thread records how
//    late each of its ticks comes.
// Each iteration's time is the measured figure (manual time); the counters
// give the median and the worst over the run.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwnd/main_wnd.h"
#include "online/catalogue.h"
#include "platform/messages.h"
#include "support/service_launcher.h"
#include "toolkit/list_view.h"
#include "toolkit/toolkit.h"
#include "ui_stall_meter.h"

using zunvo::bench::Pump;
using zunvo::bench::StallMeter;

namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr int kFilms = 10000;
constexpr int kPages = 20;
constexpr const char* kHost = "api.catalogue-bench.test";

fs::path g_folder;

// A catalogue of kFilms films in the service's import format; every name
// holds "影片", so one search pages through all of them.
fs::path WriteCatalogue() {
    const fs::path file = g_folder / "catalogue.tsv";
    std::ofstream out(file);
    for (int i = 0; i < kFilms; ++i) {
        char sha1[41];
        std::snprintf(sha1, sizeof sha1, "%040d", i);
        out << "测试影片 第" << i << "部\t" << (100000000LL + i) << "\t2026-01-01 00:00:00\t"
            << sha1 << "\t0123456789abcdef0123456789abcdef01234567\t0\n";
    }
    return file;
}


// Watches the paints of the list's rows: `painted` turns true once a paint
// has run while `ready` held (the answer's rows are in the list), just
// after that paint has finished.
class PaintWatch : public QObject {
public:
    std::function<bool()> ready;
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted && ready && ready()) {
            // The paint runs after this filter; the zero timer fires once it is done.
            QTimer::singleShot(0, this, [this] { painted = true; });
        }
        return false;
    }
};


// The service with the catalogue, and the main window on the catalogue page,
// logged in as VIP.
class Fixture {
public:
    Fixture() {
        const fs::path catalogue = WriteCatalogue();
        service_ =
            std::make_unique<zunvo::test::ServiceLauncher>(zunvo::test::ServiceLauncher::Options{
                {}, {"--import-catalogue", catalogue.string()}, 300});
        const std::string connect =
            std::string(kHost) + ":8080:127.0.0.1:" + std::to_string(service_->Port8080());
        setenv("ZUNVO_SERVICE_HOST", kHost, 1);
        setenv("ZUNVO_CONNECT_TO", connect.c_str(), 1);

        window_ = new zunvo::mainwnd::CMainWnd();
        handle_ = window_->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                                  DuiLib::WS_EX_WINDOWEDGE, 0, 0, 1224, 760);
        window_->ShowWindow(true, true);
        Pump([] { return false; }, 1500ms);
        window_->SetAccountState(zunvo::mainwnd::CMainWnd::kVip);
        if (auto* tab = dynamic_cast<DuiLib::COptionUI*>(window_->FindControl("tabyidian"))) {
            tab->Selected(true);
        }
        list_ = dynamic_cast<DuiLib::CListUI*>(window_->FindControl("list_search"));
        box_ = dynamic_cast<DuiLib::CEditUI*>(window_->FindControl("edit_search"));
        if (list_ != nullptr) {
            list_->View()->viewport()->installEventFilter(&paints_);
        }
        paints_.ready = [this] { return !window_->Catalogue().Busy() && list_->GetCount() > 0; };
        Pump([] { return false; }, 300ms);
    }
    ~Fixture() {
        DuiLib::DestroyWindow(handle_);
        // The destroyed window posts quit; let it run out.
        pf::PostQuitMessage(0);
        pf::RunMessageLoop();
        service_.reset();
    }
    bool Ok() const { return list_ != nullptr && box_ != nullptr; }

    // The return key in the search box; true once the answer's rows are painted.
    bool SearchAndPaint(const std::string& text) {
        box_->SetText(text.c_str());
        paints_.painted = false;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box_->GetWidget(), &enter);
        return WaitForPaint();
    }
    // A pager button; true once the new page's rows are painted.
    bool Page(const char* button) {
        paints_.painted = false;
        auto* control = dynamic_cast<DuiLib::CButtonUI*>(window_->FindControl(button));
        if (control == nullptr || !control->IsEnabled()) {
            return false;
        }
        control->Activate();
        return WaitForPaint();
    }
    int CurrentPage() { return window_->Catalogue().CurrentPage(); }

private:
    bool WaitForPaint() {
        Pump([this] { return paints_.painted; }, 10s);
        return paints_.painted;
    }

    std::unique_ptr<zunvo::test::ServiceLauncher> service_;
    zunvo::mainwnd::CMainWnd* window_ = nullptr;
    pf::HWND handle_ = 0;
    DuiLib::CListUI* list_ = nullptr;
    DuiLib::CEditUI* box_ = nullptr;
    PaintWatch paints_;
};

Fixture* g_fixture = nullptr;

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_SearchToRowsPainted(benchmark::State& state) {
    Fixture& fixture = *g_fixture;
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        // A different text each time, all matching the whole catalogue.
        const std::string text = (round++ % 2 == 0) ? "影片" : "测试影片";
        QElapsedTimer clock;
        clock.start();
        if (!fixture.SearchAndPaint(text)) {
            state.SkipWithError("the rows were never painted");
            break;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["median_ms"] = Median(times);
    state.counters["worst_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_SearchToRowsPainted)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PagingStall(benchmark::State& state) {
    Fixture& fixture = *g_fixture;
    StallMeter meter;
    double worstOverall = 0;
    for (auto _ : state) {
        if (!fixture.SearchAndPaint("影片")) {
            state.SkipWithError("the first page was never painted");
            break;
        }
        meter.Begin();
        bool ok = true;
        for (int page = 2; page <= kPages && ok; ++page) {
            ok = fixture.Page("nextBtn") && fixture.CurrentPage() == page;
        }
        const double worst = meter.End();
        if (!ok) {
            state.SkipWithError("paging stopped before page 20");
            break;
        }
        worstOverall = std::max(worstOverall, worst);
        state.SetIterationTime(worst / 1000.0);
    }
    state.counters["worst_stall_ms"] = worstOverall;
}
BENCHMARK(BM_PagingStall)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Settings and data of this run only.
    g_folder = fs::temp_directory_path() / ("zunvo-catalogue-bench-" + std::to_string(getpid()));
    fs::create_directories(g_folder);
    setenv("XDG_DATA_HOME", (g_folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_folder / "config").c_str(), 1);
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
    {
        Fixture fixture;
        if (!fixture.Ok()) {
            std::fprintf(stderr, "the catalogue page was not built\n");
            return 2;
        }
        g_fixture = &fixture;
        benchmark::RunSpecifiedBenchmarks();
        g_fixture = nullptr;
    }
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(g_folder, ignored);
    return 0;
}
