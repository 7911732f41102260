// sort_bench.cpp - the array sort's two ways on large and small tables of lines.
//
// "ranking" is the way the sort takes when free memory spares the key
// records and its index arrays; "exchanges" is the in-place way it falls back
// on, forced here by refusing every memory request during the sort.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/test/Machine.h"
#include "services/Host.h"
#include "services/runtime/RunTime.h"
#include "services/strings/SortStringArray.h"
#include "services/strings/StringArray.h"
#include "services/strings/StringSpace.h"
#include "sorter/Locations.h"

namespace subjsort {
namespace {

enum class Pattern { Random, HalvingWorstCase, HalvingWorstRepeated, ManyEqualKeys, GroupsOfKeys };
enum class Way { Ranking, Exchanges };

// Subject-like lines of 20 to 60 bytes.
std::vector<std::string> RandomLines(int n, std::mt19937& random) {
    std::vector<std::string> lines;
    for (int k = 0; k < n; ++k) {
        std::string line;
        int length = 20 + static_cast<int>(random() % 41);
        for (int b = 0; b < length; ++b) line += static_cast<char>(' ' + random() % 95);
        lines.push_back(line);
    }
    return lines;
}

// The classic bad input of halving increments for a power-of-two n: the
// greater half of the keys at odd positions, the smaller at even ones. Every
// increment but the last is even, so the two halves meet only in the final
// pass, which then moves about n * n / 8 elements one place at a time.
std::vector<std::string> HalvingWorstCase(int n) {
    std::vector<std::string> lines(n);
    char key[16];
    for (int k = 0; k < n; ++k) {
        int rank = (k % 2 == 0) ? k / 2 : n / 2 + k / 2;   // descending wants big first
        std::snprintf(key, sizeof key, "%08d", rank);
        lines[k] = std::string("SUBJECT ") + key;
    }
    return lines;
}

// The same order with every key on two lines: the passes cannot be
// skipped, and the last one has to move about n * n / 8 elements.
std::vector<std::string> HalvingWorstRepeated(int n) {
    std::vector<std::string> lines(n);
    char key[16];
    for (int k = 0; k < n; ++k) {
        int rank = (k % 2 == 0) ? k / 2 : n / 2 + k / 2;
        std::snprintf(key, sizeof key, "%08d", rank / 2);
        lines[k] = std::string("SUBJECT ") + key;
    }
    return lines;
}

// Sixteen distinct 32-byte beginnings, all alike in their first 8 bytes,
// with different tails after them.
std::vector<std::string> ManyEqualKeys(int n, std::mt19937& random) {
    std::vector<std::string> lines;
    for (int k = 0; k < n; ++k) {
        std::string line = "SUBJECT GROUP " + std::string(1, static_cast<char>('A' + random() % 16));
        line.resize(32, '.');
        line += std::to_string(random());
        lines.push_back(line);
    }
    return lines;
}

// One of 300 random 32-byte keys, then 48 random bytes: groups of about 100
// lines that differ only after the key.
std::vector<std::string> GroupsOfKeys(int n, std::mt19937& random) {
    std::vector<std::string> keys = RandomLines(300, random);
    std::vector<std::string> lines;
    for (int k = 0; k < n; ++k) {
        std::string line = keys[random() % keys.size()];
        line.resize(32, '#');
        for (int b = 0; b < 48; ++b) line += static_cast<char>(' ' + random() % 95);
        lines.push_back(line);
    }
    return lines;
}

void SortLines(benchmark::State& state, Pattern pattern, Way way) {
    const int n = static_cast<int>(state.range(0));
    test::TestPlatform platform;
    SetHost(platform);
    ResetErrorTrap();
    if (!StartStringSpace()) {
        state.SkipWithError("no string space");
        return;
    }
    std::mt19937 random(7);
    std::vector<std::string> lines = pattern == Pattern::Random                 ? RandomLines(n, random)
                                     : pattern == Pattern::HalvingWorstCase     ? HalvingWorstCase(n)
                                     : pattern == Pattern::HalvingWorstRepeated ? HalvingWorstRepeated(n)
                                     : pattern == Pattern::ManyEqualKeys        ? ManyEqualKeys(n, random)
                                                                                : GroupsOfKeys(n, random);
    StringArray table;
    CreateStringArray(table, 1, static_cast<std::int16_t>(n), location::None);
    for (int k = 0; k < n; ++k) {
        StringRef line = MakeString(static_cast<std::uint32_t>(lines[k].size()), location::None);
        std::memcpy(StringBytes(line), lines[k].data(), lines[k].size());
        table.elements[k] = line;
    }
    const std::vector<StringRef> loaded(table.elements, table.elements + n);
    if (way == Way::Exchanges) platform.memoryBudget = platform.memoryInUse;
    for (auto _ : state) {
        std::memcpy(table.elements, loaded.data(), sizeof(StringRef) * n);
        SortStringArray(table, 1, 0, 1, 32, SortDirection::Descending, location::None);
        benchmark::DoNotOptimize(table.elements[0]);
    }
    if (way == Way::Exchanges && platform.memoryRefusals == 0) state.SkipWithError("memory was not refused");
    if (way == Way::Ranking && platform.memoryRefusals != 0) state.SkipWithError("memory was refused");
    state.SetComplexityN(n);
}

BENCHMARK_CAPTURE(SortLines, ranking_random, Pattern::Random, Way::Ranking)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortLines, exchanges_random, Pattern::Random, Way::Exchanges)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortLines, ranking_equal_keys, Pattern::ManyEqualKeys, Way::Ranking)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortLines, exchanges_equal_keys, Pattern::ManyEqualKeys, Way::Exchanges)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortLines, ranking_key_groups, Pattern::GroupsOfKeys, Way::Ranking)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortLines, exchanges_key_groups, Pattern::GroupsOfKeys, Way::Exchanges)->Arg(30000)->Unit(benchmark::kMillisecond);
// 30,000 is no power of two, so the worst case is taken at 16,384 (and at
// 30,000 for the ranking way, which it does not trouble).
BENCHMARK_CAPTURE(SortLines, ranking_halving_worst, Pattern::HalvingWorstCase, Way::Ranking)
    ->Arg(16384)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortLines, exchanges_halving_worst, Pattern::HalvingWorstCase, Way::Exchanges)
    ->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortLines, ranking_halving_worst_repeated, Pattern::HalvingWorstRepeated, Way::Ranking)
    ->Arg(16384)->Unit(benchmark::kMillisecond);
// Small tables: where the exchanges may be as quick as the ranking.
BENCHMARK_CAPTURE(SortLines, ranking_small, Pattern::Random, Way::Ranking)->Arg(16)->Arg(100)->Arg(1000);
BENCHMARK_CAPTURE(SortLines, exchanges_small, Pattern::Random, Way::Exchanges)->Arg(16)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace subjsort
