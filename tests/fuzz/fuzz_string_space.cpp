// fuzz_string_space.cpp - random making, releasing, copying, joining and growing of strings under a small memory budget.
//
// The input's first byte picks the free-memory budget; the rest is a list of
// operations on 32 string variables and a pool of many short strings. Each
// operation runs as a statement of the program would, so a run-time error
// leaves it for the trap. After each one the harness checks:
//   - the error, if any, is the one the limits call for: 15 exactly when a
//     string would exceed 32,750 bytes; 14 only when 30,719 strings are alive
//     and always then; 7 only after a refused request was retried once, and
//     the give-back before that retry left no wholly free segment behind;
//   - every live string keeps its bytes, no two live strings overlap and
//     every reference not held gives no string (these two every 16th
//     operation and at the end), no reference is held twice, and the string
//     space counts what we hold;
//   - StringSpaceIsSound() walks every table and segment.
// At the end every string is released and the space must shrink back to its
// first table and segment.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/test/Machine.h"
#include "services/Host.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringOps.h"
#include "services/strings/StringSpace.h"

namespace {

using namespace subjsort;

constexpr std::uint16_t kWhere = 881;
constexpr int kVariables = 32;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_string_space: %s\n", what);
    std::abort();
}

void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Word() {
        std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Held {
    StringRef reference = 0;
    std::string bytes;   // what the string must hold
};

struct Run {
    test::TestPlatform platform;
    Held variables[kVariables];
    std::vector<Held> pool;
    std::vector<std::pair<void*, std::uint32_t>> taken;   // memory held by "another user"
    std::uint8_t stamp = 1;

    std::uint32_t Alive() const {
        std::uint32_t alive = 0;
        for (const Held& held : variables) alive += held.reference != 0;
        return alive + static_cast<std::uint32_t>(pool.size());   // the pool holds no empty string
    }

    // Fills bytes [from, to) of a string with a pattern that differs from
    // string to string, and records them.
    void Fill(Held& held, std::uint32_t from, std::uint32_t to) {
        std::uint8_t* bytes = StringBytes(held.reference);
        held.bytes.resize(to);
        for (std::uint32_t i = from; i < to; ++i) {
            auto value = static_cast<std::uint8_t>(stamp + i * 7);
            bytes[i] = value;
            held.bytes[i] = static_cast<char>(value);
        }
        ++stamp;
    }

    template <typename Body>
    int Statement(Body body) {
        ResetErrorTrap();
        ArmErrorTrap();
        auto thunk = [](void* context) { (*static_cast<Body*>(context))(); };
        return platform.RunGuarded(thunk, &body) ? 0 : ErrorNumber();
    }

    // The error of an operation that may make one string of `length` bytes.
    void ExpectMakeOutcome(int error, std::uint64_t length, std::uint32_t aliveBefore,
                           std::uint32_t refusalsBefore) {
        if (length > kMaxStringLength) {
            Check(error == 15, "a string over 32,750 bytes did not raise 15");
            return;
        }
        Check(error != 15, "15 for a string within the limit");
        if (length > 0 && aliveBefore == kLastReference) Check(error == 14, "no 14 with every reference taken");
        if (error == 14) Check(aliveBefore == kLastReference, "14 with references left");
        if (error == 7) ExpectSevenAfterGiveBack(refusalsBefore);
        Check(error == 0 || error == 7 || error == 14, "an unexpected error number");
        if (error != 0) Check(ErrorLocation() == kWhere, "the error's location is not the operation's");
    }

    void ExpectSevenAfterGiveBack(std::uint32_t refusalsBefore) {
        Check(platform.memoryRefusals >= refusalsBefore + 2, "7 without a refused request and its retry");
        // The give-back ran just before the retry: another finds no wholly
        // free segment to give.
        std::uint32_t segments = ExamineStringSpace().segments;
        Check(TakeFreeMemory(0xFFFFFFFFu) == nullptr, "an impossible request was granted");
        Check(ExamineStringSpace().segments == segments, "a wholly free segment was kept through a 7");
    }

    // The walk and the bytes after every operation; the sort of all spans
    // for overlaps, the costliest check, every 16th and at the end.
    void CheckEverything(bool spansToo) {
        Check(StringSpaceIsSound(), "the string space is not sound");
        Check(ExamineStringSpace().liveStrings == Alive(), "the live count differs from the strings held");
        std::vector<std::pair<const std::uint8_t*, std::uint32_t>> spans;
        std::vector<bool> seen(kLastReference + 1);
        auto look = [&](const Held& held) {
            Check(StringLength(held.reference) == held.bytes.size(), "a string's length changed");
            if (held.reference == 0) return;
            Check(held.reference <= kLastReference && !seen[held.reference], "one reference held twice");
            seen[held.reference] = true;
            const std::uint8_t* bytes = StringBytes(held.reference);
            Check(std::memcmp(bytes, held.bytes.data(), held.bytes.size()) == 0, "a string's bytes changed");
            if (spansToo) spans.emplace_back(bytes, static_cast<std::uint32_t>(held.bytes.size()));
        };
        for (const Held& held : variables) look(held);
        for (const Held& held : pool) look(held);
        if (spansToo) {
            // Every reference not held, handed out before or not, holds nothing.
            for (std::uint32_t reference = 1; reference <= 0xFFFF; ++reference) {
                if (reference <= kLastReference && seen[reference]) continue;
                auto unheld = static_cast<StringRef>(reference);
                Check(StringLength(unheld) == 0 && StringBytes(unheld) == nullptr, "a reference not held has a string");
            }
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i)
            Check(spans[i - 1].first + spans[i - 1].second <= spans[i].first, "two live strings overlap");
    }

    std::uint32_t Length(Input& input) {
        std::uint8_t scale = input.Byte();
        std::uint16_t word = input.Word();
        switch (scale % 4) {
            case 0: return word % 64;
            case 1: return word % 4096;
            case 2: return 32740 + word % 16;   // around the limit
            default: return word % 32768;
        }
    }

    void Make(Input& input) {
        Held& target = variables[input.Byte() % kVariables];
        std::uint32_t length = Length(input);
        std::uint32_t alive = Alive(), refusals = platform.memoryRefusals;
        StringRef made = 0;
        int error = Statement([&] { made = MakeString(length, kWhere); });
        ExpectMakeOutcome(error, length, alive, refusals);
        if (error != 0) return;
        AssignFresh(target.reference, made);
        target.bytes.clear();
        Fill(target, 0, length);
    }

    void Copy(Input& input) {
        Held& target = variables[input.Byte() % kVariables];
        const Held& source = variables[input.Byte() % kVariables];
        std::uint32_t alive = Alive(), refusals = platform.memoryRefusals;
        std::string bytes = source.bytes;
        int error = Statement([&] { AssignCopy(target.reference, source.reference, kWhere); });
        ExpectMakeOutcome(error, bytes.size(), alive, refusals);
        if (error == 0) target.bytes = bytes;
    }

    void Join(Input& input) {
        Held& target = variables[input.Byte() % kVariables];
        const Held& left = variables[input.Byte() % kVariables];
        const Held& right = variables[input.Byte() % kVariables];
        std::uint32_t alive = Alive(), refusals = platform.memoryRefusals;
        std::string bytes = left.bytes + right.bytes;
        StringRef joined = 0;
        int error = Statement([&] { joined = Concatenate(left.reference, right.reference, kWhere); });
        ExpectMakeOutcome(error, bytes.size(), alive, refusals);
        if (error != 0) return;
        AssignFresh(target.reference, joined);
        target.bytes = bytes;
    }

    void Extend(Input& input) {
        Held& target = variables[input.Byte() % kVariables];
        std::uint32_t length = Length(input);
        std::uint32_t memory = platform.memoryInUse;
        bool grew = ExtendString(target.reference, length);
        Check(platform.memoryInUse == memory, "ExtendString took memory");
        if (grew) {
            Check(target.reference != 0 && length >= target.bytes.size() && length <= kMaxStringLength,
                  "ExtendString grew what it may not");
            Fill(target, static_cast<std::uint32_t>(target.bytes.size()), length);
        } else {
            Check(target.reference == 0 || length != target.bytes.size(),
                  "ExtendString refused to keep a length it already has");
        }
    }

    void Release(Input& input) {
        Held& target = variables[input.Byte() % kVariables];
        AssignFresh(target.reference, 0);
        target.bytes.clear();
    }

    // Many short strings at once, to reach the reference limit.
    void MakeMany(Input& input) {
        std::uint32_t count = 1 + input.Word() % 8192;
        std::uint32_t length = 1 + input.Byte() % 8;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t alive = Alive(), refusals = platform.memoryRefusals;
            StringRef made = 0;
            int error = Statement([&] { made = MakeString(length, kWhere); });
            ExpectMakeOutcome(error, length, alive, refusals);
            if (error != 0) break;
            pool.push_back(Held{made, {}});
            Fill(pool.back(), 0, length);
        }
    }

    // Releases every `step`-th string of the pool from `first` on.
    void ReleaseMany(Input& input) {
        if (pool.empty()) return;
        std::size_t first = input.Word() % pool.size();
        std::size_t step = 1 + input.Byte() % 4;
        std::vector<Held> kept;
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if (i >= first && (i - first) % step == 0) ReleaseString(pool[i].reference);
            else kept.push_back(std::move(pool[i]));
        }
        pool = std::move(kept);
    }

    // Free memory for another user, as the line table's storage takes it.
    void TakeMemory(Input& input) {
        std::uint32_t bytes = 16 * (1 + input.Word() % 4096);
        std::uint32_t refusals = platform.memoryRefusals;
        void* memory = TakeFreeMemory(bytes);
        if (memory == nullptr) {
            ExpectSevenAfterGiveBack(refusals);
            return;
        }
        std::memset(memory, 0xA5, bytes);   // must not be string space
        taken.emplace_back(memory, bytes);
    }

    void GiveMemory(Input& input) {
        if (taken.empty()) return;
        std::size_t which = input.Byte() % taken.size();
        Host().GiveMemory(taken[which].first, taken[which].second);
        taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(which));
    }

    void Finish() {
        for (Held& held : variables) AssignFresh(held.reference, 0);
        for (Held& held : pool) ReleaseString(held.reference);
        pool.clear();
        Check(ExamineStringSpace().liveStrings == 0, "strings left after releasing all");
        Check(TakeFreeMemory(0xFFFFFFFFu) == nullptr, "an impossible request was granted");
        StringSpaceFacts facts = ExamineStringSpace();
        Check(facts.segments == 1 && facts.tables == 1, "unused tables or segments were not given back");
        Check(StringSpaceIsSound(), "the string space is not sound at the end");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    Run run;
    // From just over the first segment to a few megabytes.
    run.platform.memoryBudget = 34 * 1024 + std::uint32_t{input.Byte()} * 16 * 1024;
    SetHost(run.platform);
    ResetErrorTrap();
    Check(StartStringSpace(), "the string space did not start");
    std::uint32_t operations = 0;
    while (!input.Empty()) {
        switch (input.Byte() % 9) {
            case 0: run.Make(input); break;
            case 1: run.Release(input); break;
            case 2: run.Copy(input); break;
            case 3: run.Join(input); break;
            case 4: run.Extend(input); break;
            case 5: run.MakeMany(input); break;
            case 6: run.ReleaseMany(input); break;
            case 7: run.TakeMemory(input); break;
            default: run.GiveMemory(input); break;
        }
        run.CheckEverything(++operations % 16 == 0 || input.Empty());
    }
    run.Finish();
    return 0;
}
