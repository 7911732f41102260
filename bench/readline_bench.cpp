// readline_bench.cpp - ReadLine over short and long lines, through the in-memory test platform.
//
// Each iteration opens the file for input access, reads every line into a
// string and gives it back, and closes the file, as the line table load
// does; the bytes counted are the file's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/test/Machine.h"
#include "services/Host.h"
#include "services/files/Channels.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringSpace.h"
#include "sorter/Locations.h"

namespace subjsort {
namespace {

// `lines` lines of `length` bytes of text, each ended by CR LF.
std::string File(int lines, int length) {
    std::string file;
    file.reserve(static_cast<std::size_t>(lines) * static_cast<std::size_t>(length + 2));
    for (int k = 0; k < lines; ++k) {
        for (int b = 0; b < length; ++b) file += static_cast<char>(' ' + (k * 31 + b) % 95);
        file += "\r\n";
    }
    return file;
}

void ReadLines(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const int length = static_cast<int>(state.range(1));
    test::TestPlatform platform;
    SetHost(platform);
    ResetErrorTrap();
    ResetChannels();
    if (!StartStringSpace()) {
        state.SkipWithError("no string space");
        return;
    }
    std::string file = File(lines, length);
    platform.fs.files["SUBJ.TXT"].bytes.assign(file.begin(), file.end());
    StringRef name = MakeString(8, location::None);
    std::memcpy(StringBytes(name), "SUBJ.TXT", 8);

    for (auto _ : state) {
        OpenChannel(name, 1, Access::Input, location::OpenInput);
        for (int k = 0; k < lines; ++k) {
            StringRef line = ReadLine(1, location::ReadLine);
            benchmark::DoNotOptimize(line);
            ReleaseString(line);
        }
        CloseChannel(1, location::CloseAfterLoad);
        platform.fs.log.clear();   // the test file system logs every request
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

// Subject-like lines, lines of a few hundred bytes, and the longest kind.
BENCHMARK(ReadLines)->Args({20000, 40})->Args({2000, 400})->Args({30, 32000})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace subjsort
