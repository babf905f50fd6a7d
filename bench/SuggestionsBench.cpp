// The suggestions for one keystroke (500 history entries, 10,000 bookmarks) against their
// floor: a plain case-sensitive substring scan of the same titles and addresses.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/AddressSuggestions.h"

namespace {

// Sixteen words. titleFor indexes them by i % 16 and (i / 16) % 16, giving 256 word pairs. For
// example, i = 17 gives "Recipes Recipes and more, part 17".
const char* const words[] = {"Weather", "Recipes", "Linux",    "Kernel", "Garden", "Travel",
                             "Guide",   "Review",  "Football", "Music",  "Camera", "Science",
                             "History", "Photos",  "Release",  "Notes"};

// A title gains the dash suffix when i % 8 == 0 and the Cyrillic suffix when i % 50 == 0. So i = 0
// or 400 carries both.
std::string titleFor(int i) {
    std::string title =
        std::string(words[i % 16]) + " " + words[(i / 16) % 16] + " and more, part " + std::to_string(i);
    if (i % 8 == 0)
        title += " — Journal"; // titles often carry a dash or other text outside ASCII
    if (i % 50 == 0)
        title += " · Журнал";
    return title;
}

// History titles use i * 7, and their addresses cycle over 40 hosts. Bookmarks spread over 300
// hosts with capitalised host and path. No generated title or address contains either query, so
// only the three entries set below can match.
BrowserState benchState() {
    BrowserState state;
    for (int i = 0; i < 500; ++i)
        state.history.push_back(PageRecord{titleFor(i * 7),
                                           "https://www.site" + std::to_string(i % 40) +
                                               ".example/articles/" + std::to_string(i) + "?ref=home",
                                           0});
    for (int i = 0; i < 10000; ++i)
        state.bookmarks.push_back(PageRecord{titleFor(i),
                                             "https://Bookmarks" + std::to_string(i % 300) +
                                                 ".example.org/Path/To/Item-" + std::to_string(i),
                                             0});
    // A few real matches, so the scan runs to the end.
    state.bookmarks[9000].title = "Kotlin coroutines";
    state.history[400].url = "https://kotlinlang.example/docs";
    // This is the only record containing "новости", so it is the single match for the second
    // query.
    state.history[300].title = "Главные новости дня";
    return state;
}

// The state is built outside the loop, so each iteration times one call for the typed text.
// DoNotOptimize keeps the result from being discarded.
void run(benchmark::State& loop, const std::string& typed) {
    BrowserState state = benchState();
    BrowserPreferences values;
    for (auto _ : loop)
        benchmark::DoNotOptimize(
            addressSuggestions(typed, state, values, TabPrivacy::normal, SuggestionsHeld::no));
}

// Counts records whose address or title contains the typed bytes, across all 10,500 records. find
// compares bytes, with no case folding, so the Cyrillic query matches its UTF-8 bytes exactly.
void floor(benchmark::State& loop, const std::string& typed) {
    BrowserState state = benchState();
    for (auto _ : loop) {
        int matches = 0;
        for (const auto* records : {&state.bookmarks, &state.history})
            for (const PageRecord& record : *records)
                if (record.url.find(typed) != std::string::npos ||
                    record.title.find(typed) != std::string::npos)
                    ++matches;
        benchmark::DoNotOptimize(matches);
    }
}

void Suggestions(benchmark::State& loop) {
    run(loop, "kotlin");
}
void SuggestionsFloor(benchmark::State& loop) {
    floor(loop, "kotlin");
}
void SuggestionsOutsideASCII(benchmark::State& loop) {
    run(loop, "новости");
}
void SuggestionsOutsideASCIIFloor(benchmark::State& loop) {
    floor(loop, "новости");
}

} // namespace

// Each query is registered beside its floor, in microseconds. BENCHMARK_MAIN supplies main.
BENCHMARK(Suggestions)->Unit(benchmark::kMicrosecond);
BENCHMARK(SuggestionsFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(SuggestionsOutsideASCII)->Unit(benchmark::kMicrosecond);
BENCHMARK(SuggestionsOutsideASCIIFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
