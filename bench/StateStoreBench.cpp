// Saving a full session against its floor: a plain atomic write of the same bytes.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <glib.h>

#include "FloorReport.h"
#include "data/StateStore.h"
#include "platform/Files.h"

namespace {

// Builds the session both benchmarks use: 50 tabs with the eighth selected, 500 history records
// whose times start at 700000000.0 and step by 37.25, 2000 bookmarks one apart, and 20 recently
// closed tabs. Tab ids are random on each call.
BrowserState fullState() {
    BrowserState state;
    for (int i = 0; i < 50; ++i)
        state.tabs.push_back(
            SavedTab{platform::Uuid::random(), "Tab " + std::to_string(i),
                     "https://site" + std::to_string(i) + ".example/path?q=" + std::to_string(i)});
    // Index 7 needs at least eight tabs, which the loop above provides with 50.
    state.selectedID = state.tabs[7].id;
    for (int i = 0; i < 500; ++i)
        state.history.push_back(PageRecord{"History page number " + std::to_string(i),
                                           "https://history.example/article/" + std::to_string(i),
                                           700000000.0 + i * 37.25});
    for (int i = 0; i < 2000; ++i)
        state.bookmarks.push_back(PageRecord{"Bookmark " + std::to_string(i),
                                             "https://bookmarks.example/item/" + std::to_string(i),
                                             690000000.0 + i});
    for (int i = 0; i < 20; ++i)
        state.recentlyClosed.push_back(SavedTab{platform::Uuid::random(), "Closed " + std::to_string(i),
                                                "https://closed.example/" + std::to_string(i)});
    return state;
}

// Made once per process: the lambda runs on the first call only, and g_mkdtemp fills the XXXXXX.
// Both benchmarks then share the folder and write under separate subfolders.
std::filesystem::path benchFolder() {
    static std::filesystem::path folder = [] {
        char pattern[] = "/tmp/marrowgate-bench-XXXXXX";
        return std::filesystem::path(g_mkdtemp(pattern));
    }();
    return folder;
}

// The state and store are built before the loop, so only save is timed. Every iteration writes the
// same state to the same folder.
void StateStoreSave(benchmark::State& loop) {
    BrowserState state = fullState();
    StateStore store(benchFolder() / "save");
    for (auto _ : loop)
        store.save(state);
}
BENCHMARK(StateStoreSave)->Unit(benchmark::kMicrosecond);

void FloorAtomicWrite(benchmark::State& loop) {
    BrowserState state = fullState();
    // Encoding happens once, outside the loop. The floor therefore times only the atomic write of
    // the bytes that a save would produce for this state.
    std::string bytes = encodeBrowserState(state);
    auto folder = benchFolder() / "floor";
    // The write goes into this folder, so the folder must exist before the loop.
    std::filesystem::create_directories(folder);
    for (auto _ : loop)
        platform::writeFileAtomically(folder / "session.json", bytes);
    // Records the encoded size next to the timing.
    loop.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(FloorAtomicWrite)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Passes the pair (save, floor) with the factor 1.5 to bench::runWithFloors, along with the
    // command line.
    return bench::runWithFloors(argc, argv, {{"StateStoreSave", "FloorAtomicWrite", 1.5}});
}
