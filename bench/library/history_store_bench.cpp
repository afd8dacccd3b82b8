// Recording a torrent listing and loading the history at start, through the
// history store on a database file on disk (so the disk syncs count).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/work_folder.h"
#include "library/history_store.h"

namespace {

using zunvo::bench::WorkFolder;
namespace fs = std::filesystem;

const char kHash[] = "3f786850e387550fdab836ed7e6dc881de23001b";

std::vector<zunvo::PlayItem> Listing(int files, int offset = 0) {
    std::vector<zunvo::PlayItem> items;
    items.reserve(files);
    char name[128];
    for (int i = 0; i < files; ++i) {
        std::snprintf(name, sizeof name, "Series's Name 第%d集 S01E%04d.1080p.mkv", offset + i,
                      offset + i);
        items.push_back({1, name, kHash, i});
    }
    return items;
}

zunvo::library::HistoryStore MakeStore(const WorkFolder& folder, const std::string& name) {
    return {folder.File(name), folder.File("no-template.db"), folder.File("config.ini")};
}

void BM_RecordListingInOneTransaction(benchmark::State& state) {
    const WorkFolder folder("bench-library");
    auto store = MakeStore(folder, "record.db");
    store.Open();
    const auto listing = Listing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        store.AddPlayRecords(listing);
        state.PauseTiming();
        store.ClearPlayHistory();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RecordListingInOneTransaction)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The cost the batch avoids: one disk sync per row.
void BM_RecordOneRowPerStatement(benchmark::State& state) {
    const WorkFolder folder("bench-library");
    auto store = MakeStore(folder, "single.db");
    store.Open();
    const auto listing = Listing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& item : listing) {
            store.AddPlayRecord(item);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RecordOneRowPerStatement)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up: open the database and read the bookmarks and the whole history.
void BM_LoadHistory(benchmark::State& state) {
    const WorkFolder folder("bench-library");
    {
        auto store = MakeStore(folder, "load.db");
        store.Open();
        for (int offset = 0; offset < state.range(0); offset += 10000) {
            store.AddPlayRecords(Listing(10000, offset));
        }
    }
    size_t loaded = 0;
    for (auto _ : state) {
        auto store = MakeStore(folder, "load.db");
        const auto lists = store.Reload();
        loaded = lists.records.size();
        benchmark::DoNotOptimize(lists);
    }
    if (loaded != static_cast<size_t>(state.range(0))) {
        state.SkipWithError("not every record was loaded");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadHistory)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
