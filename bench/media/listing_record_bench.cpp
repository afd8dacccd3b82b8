// A torrent listing of 1,000 files recorded the way the client records it:
// from the reply text to the rows committed in the history database on disk,
// the play list extended and a node per file in the history tree. Target:
// under 100 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "../support/work_folder.h"
#include "library/history_store.h"
#include "library/play_history.h"
#include "mainwnd/playlist_presenter.h"
#include "media/play_flow.h"
#include "toolkit/toolkit.h"

namespace {

using zunvo::bench::WorkFolder;

namespace fs = std::filesystem;
using namespace DuiLib;

constexpr int kFiles = 1000;

// The listing reply of a series: encoded names with blanks, as the service sends them.
std::string ListingReply() {
    std::string files;
    for (int i = 0; i < kFiles; ++i) {
        files += (i ? "," : "") + std::string("{\"torrent_index\":") + std::to_string(i) +
                 ",\"filename\":\"Series%20Name+%E7%AC%AC" + std::to_string(i) + "%E9%9B%86.S01E" +
                 std::to_string(i) + ".1080p.mkv\"}";
    }
    return "{\"record_num\":" + std::to_string(kFiles) + ",\"subfile_list\":[" + files +
           "],\"info_hash\":\"3f786850e387550fdab836ed7e6dc881de23001b\"}";
}

// The host is not used when a listing is recorded.
class NoHost : public zunvo::media::PlaybackHost {
public:
    bool HasEngine() override { return false; }
    void ShowEngineMissingMessage() override {}
    void SetConfigText(std::int32_t, const std::string&) override {}
    bool Open(const std::string&) override { return false; }
    zunvo::media::EngineResult PlayStream(const std::string&, const std::string&) override {
        return 0;
    }
    std::string Title() override { return "Series Name 第0集.S01E0.1080p.mkv"; }
    void SetTitle(const std::string&) override {}
};

class PlaylistWindow : public WindowImplBase {
public:
    CPaintManagerUI& Manager() { return m_PaintManager; }

protected:
    CDuiString GetSkinFolder() override { return ""; }
    CDuiString GetSkinFile() override {
        return "<Window size=\"300,600\"><VerticalLayout>"
               "<TreeView name=\"treePlaylist\" itemheight=\"32\">"
               "<TreeNode name=\"nodePlaylist\" text=\"视频列表\" height=\"40\">"
               "<Button name=\"btnClear\" width=\"28\" height=\"28\"/></TreeNode></TreeView>"
               "<HorizontalLayout name=\"zishoucang\" height=\"28\"/>"
               "</VerticalLayout></Window>";
    }
    LPCTSTR GetWindowClassName() const override { return "BenchPlaylist"; }
};

bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void BM_RecordListingOf1000Files(benchmark::State& state) {
    const WorkFolder folder("bench-listing");
    zunvo::library::PlayHistory history(std::make_unique<zunvo::library::HistoryStore>(
        folder.File("zazaderazud.db"), folder.File("no-template.db"), folder.File("config.ini")));
    NoHost host;
    zunvo::media::PlayFlow flow(host, history, [] { return true; });
    PlaylistWindow window;
    window.Create(0, "playlist", UI_WNDSTYLE_FRAME, 0);
    zunvo::mainwnd::PlaylistPresenter playlist(window.Manager(), window.GetHWND(), history, flow,
                                               {});
    auto* tree = static_cast<CTreeViewUI*>(window.Manager().FindControl("treePlaylist"));
    history.ReloadLocalLists();
    history.WaitIdle();
    QApplication::processEvents();
    const std::string reply = ListingReply();

    for (auto _ : state) {
        flow.RecordResolved(reply, 1);
        if (!PumpUntil([&] { return tree->GetRootCount() == 1 + kFiles; })) {
            state.SkipWithError("the listing never reached the tree");
            break;
        }
        state.PauseTiming();
        if (history.PlayList().size() != static_cast<std::size_t>(kFiles)) {
            state.SkipWithError("the play list does not hold the listing");
        }
        history.ClearPlayHistory();
        history.WaitIdle();
        PumpUntil([&] { return tree->GetRootCount() == 1; });
        state.ResumeTiming();
    }
    window.DestroyWindow();
    QApplication::processEvents();
}
BENCHMARK(BM_RecordListingOf1000Files)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
