// strings_bench.cpp - making and releasing strings, first fit over many segments, counting a byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/test/Machine.h"
#include "services/Host.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringOps.h"
#include "services/strings/StringSpace.h"
#include "sorter/Locations.h"

namespace subjsort {
namespace {

constexpr std::uint16_t kWhere = location::ReadLine;

// A started string space on its own test platform, with room for 20,000
// segments and more.
std::unique_ptr<test::TestPlatform> FreshSpace() {
    auto platform = std::make_unique<test::TestPlatform>();
    platform->memoryBudget = 0xFFFFFFFFu;
    SetHost(*platform);
    ResetErrorTrap();
    if (!StartStringSpace()) std::abort();
    return platform;
}

// Subject-like lines of 20 to 60 bytes, made and all released again.
void BM_MakeReleaseShort(benchmark::State& state) {
    auto platform = FreshSpace();
    std::mt19937 random(1);
    std::vector<std::uint32_t> lengths(1000);
    for (auto& length : lengths) length = static_cast<std::uint32_t>(20 + random() % 41);
    std::vector<StringRef> made(lengths.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < lengths.size(); ++i) made[i] = MakeString(lengths[i], kWhere);
        for (StringRef reference : made) ReleaseString(reference);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lengths.size()));
}
BENCHMARK(BM_MakeReleaseShort);

// Short strings released in the order made and in reverse: each release
// merges with a free neighbour; the interleaved order leaves holes first.
void BM_ReleaseOrder(benchmark::State& state) {
    auto platform = FreshSpace();
    const int order = static_cast<int>(state.range(0));   // 0 in order, 1 reversed, 2 odd ones first
    std::vector<StringRef> made(2000);
    for (auto _ : state) {
        for (auto& reference : made) reference = MakeString(10, kWhere);
        if (order == 0) {
            for (StringRef reference : made) ReleaseString(reference);
        } else if (order == 1) {
            for (auto it = made.rbegin(); it != made.rend(); ++it) ReleaseString(*it);
        } else {
            for (std::size_t i = 1; i < made.size(); i += 2) ReleaseString(made[i]);
            for (std::size_t i = 0; i < made.size(); i += 2) ReleaseString(made[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(made.size()));
}
BENCHMARK(BM_ReleaseOrder)->Arg(0)->Arg(1)->Arg(2);

// One long string made and released over and over: one segment, split and merge.
void BM_MakeReleaseLong(benchmark::State& state) {
    auto platform = FreshSpace();
    const auto length = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) ReleaseString(MakeString(length, kWhere));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeReleaseLong)->Arg(20000)->Arg(32750);

// Loading n long lines: each 20,000-byte string takes a segment of its own
// (two do not fit one), so the space grows to n segments.
void BM_LoadLongLines(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto platform = FreshSpace();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(MakeString(20000, kWhere));
        state.PauseTiming();
        if (ExamineStringSpace().segments != static_cast<std::uint32_t>(count)) std::abort();
        platform.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadLongLines)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Loading n lines of 80 bytes, as the load pass makes them: one string after
// another, filling segment after segment and table after table.
void BM_LoadShortLines(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto platform = FreshSpace();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(MakeString(80, kWhere));
        state.PauseTiming();
        if (ExamineStringSpace().liveStrings != static_cast<std::uint32_t>(count)) std::abort();
        platform.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadShortLines)->Arg(30000)->Unit(benchmark::kMillisecond);

// The length and the place of each of 30,000 live strings, as the sort and
// the write ask for them; every 16th reference is the empty string. The
// bytes themselves are not read, so that the lookups are what is timed.
void BM_LengthAndBytes(benchmark::State& state) {
    auto platform = FreshSpace();
    std::vector<StringRef> made(30000);
    for (std::size_t i = 0; i < made.size(); ++i)
        made[i] = i % 16 == 0 ? 0 : MakeString(static_cast<std::uint32_t>(20 + i % 61), kWhere);
    for (auto _ : state) {
        std::uintptr_t sum = 0;
        for (StringRef reference : made)
            sum += StringLength(reference) + reinterpret_cast<std::uintptr_t>(StringBytes(reference));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(made.size()));
}
BENCHMARK(BM_LengthAndBytes);

// First fit with n segments whose free room is too small but for the last:
// finding it must not visit them all.
void BM_FirstFitAmongManySegments(benchmark::State& state) {
    auto platform = FreshSpace();
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        MakeString(20000, kWhere);
        if (i + 1 < count) MakeString(12000, kWhere);   // 744 bytes left in all but the last
    }
    for (auto _ : state) ReleaseString(MakeString(12000, kWhere));
    if (ExamineStringSpace().segments != static_cast<std::uint32_t>(count)) std::abort();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstFitAmongManySegments)->Arg(100)->Arg(15000);   // 15,000: two strings a segment, near the reference limit

// A block of 16,384 bytes as the count pass reads it, lines of about 40 bytes.
StringRef LineBlock(std::uint8_t* (&bytes)) {
    StringRef block = MakeString(16384, kWhere);
    bytes = StringBytes(block);
    std::mt19937 random(2);
    for (int i = 0; i < 16384; ++i) bytes[i] = random() % 40 == 0 ? 10 : static_cast<std::uint8_t>(' ' + random() % 95);
    return block;
}

void BM_CountOccurrencesLineFeed(benchmark::State& state) {
    auto platform = FreshSpace();
    std::uint8_t* bytes;
    StringRef block = LineBlock(bytes);
    StringRef lineFeed = MakeString(1, kWhere);
    *StringBytes(lineFeed) = 10;
    for (auto _ : state) benchmark::DoNotOptimize(CountOccurrences(block, lineFeed));
    state.SetBytesProcessed(state.iterations() * 16384);
}
BENCHMARK(BM_CountOccurrencesLineFeed);

// The same count byte by byte, for comparison.
void BM_CountLineFeedBytewise(benchmark::State& state) {
    auto platform = FreshSpace();
    std::uint8_t* bytes;
    LineBlock(bytes);
    for (auto _ : state) {
        std::uint32_t count = 0;
        for (int i = 0; i < 16384; ++i) count += bytes[i] == 10;
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 16384);
}
BENCHMARK(BM_CountLineFeedBytewise);

// A two-byte pattern takes the general search.
void BM_CountOccurrencesCrLf(benchmark::State& state) {
    auto platform = FreshSpace();
    std::uint8_t* bytes;
    StringRef block = LineBlock(bytes);
    for (int i = 1; i < 16384; ++i)
        if (bytes[i] == 10) bytes[i - 1] = 13;
    StringRef pattern = MakeString(2, kWhere);
    std::memcpy(StringBytes(pattern), "\r\n", 2);
    for (auto _ : state) benchmark::DoNotOptimize(CountOccurrences(block, pattern));
    state.SetBytesProcessed(state.iterations() * 16384);
}
BENCHMARK(BM_CountOccurrencesCrLf);

}  // namespace
}  // namespace subjsort
