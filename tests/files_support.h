// files_support.h - what the file tests share: a channel fixture, strings, temporary directories.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/test/TestPlatform.h"
#include "services/Host.h"
#include "services/files/Channels.h"
#include "services/strings/StringSpace.h"
#include "sorter/ErrorTrap.h"

namespace subjsort::files_test {

// How a piece of core code ended: at its end, or by a run-time error.
struct Outcome {
    bool completed;
    int error;
    std::int32_t location;
};

inline bool operator==(const Outcome& a, const Outcome& b) {
    return a.completed == b.completed && a.error == b.error && a.location == b.location;
}
inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    if (o.completed) return out << "completed";
    return out << "error " << o.error << " at " << o.location;
}
inline Outcome Completed() { return Outcome{true, 0, 0}; }
inline Outcome Error(int number, std::int32_t location) { return Outcome{false, number, location}; }

inline std::string Text(StringRef reference) {
    const std::uint8_t* bytes = StringBytes(reference);
    return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), StringLength(reference));
}

inline StringRef Make(const std::string& bytes) {
    StringRef made = MakeString(static_cast<std::uint32_t>(bytes.size()), 0);
    if (!bytes.empty()) std::memcpy(StringBytes(made), bytes.data(), bytes.size());
    return made;
}

inline std::uint32_t LiveStrings() { return ExamineStringSpace().liveStrings; }

// Runs `body` on `platform` as the program runs a statement: a run-time
// error leaves it at once. The trap is armed so that the error is only
// recorded, and put back to rest afterwards.
template <typename Body>
Outcome RunOn(Platform& platform, Body body) {
    ResetErrorTrap();
    ArmErrorTrap();
    auto thunk = [](void* context) { (*static_cast<Body*>(context))(); };
    bool completed = platform.RunGuarded(thunk, &body);
    Outcome outcome{completed, completed ? 0 : ErrorNumber(), completed ? 0 : ErrorLocation()};
    ResetErrorTrap();
    return outcome;
}

// The channels and the string space on the in-memory test platform.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHost(platform);
        ResetErrorTrap();
        ResetChannels();
        ASSERT_TRUE(StartStringSpace());
        name = Make("SUBJ.TXT");
        baseline = LiveStrings();
    }
    void TearDown() override { CloseAllAtEnd(); }

    template <typename Body>
    Outcome Run(Body body) {
        return RunOn(platform, body);
    }

    void Put(const std::string& file, const std::string& bytes) {
        platform.fs.files[file].bytes.assign(bytes.begin(), bytes.end());
    }
    std::string Get(const std::string& file) {
        const auto& bytes = platform.fs.files.at(file).bytes;
        return std::string(bytes.begin(), bytes.end());
    }

    test::TestPlatform platform;
    StringRef name = 0;
    std::uint32_t baseline = 0;   // live strings with no channel open
};

#ifndef _WIN32
// A fresh directory under the system's temporary one, removed with all it
// holds at the end. (POSIX only: the tests of the POSIX host use it.)
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "subjsort-files.XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        path = made;
        descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~TempDir() {
        close(descriptor);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                         static_cast<std::streamsize>(bytes.size()));
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const {
        struct stat facts {};
        return lstat(File(name).c_str(), &facts) == 0;
    }

    std::string path;
    int descriptor = -1;
};
#endif

}  // namespace subjsort::files_test
