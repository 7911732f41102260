// files_host_test.cpp - the host file layer on real files in temporary directories.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files_support.h"
#include "temp_dir.h"
#include "platform/posix/Files.h"
#include "platform/posix/Machine.h"

namespace subjsort::files_test {
namespace {

ByteSpan Name(const std::string& name) {
    return ByteSpan{reinterpret_cast<const std::uint8_t*>(name.data()), static_cast<std::uint16_t>(name.size())};
}

std::string Describe(const FileReply& reply) {
    std::ostringstream out;
    if (reply.kind == FileReply::Done) return "done";
    if (reply.kind == FileReply::ShortWrite) {
        out << "short, tag " << reply.tag;
    } else {
        out << (reply.failure.device ? "device " : "code ") << int{reply.failure.code} << ", tag " << reply.tag;
    }
    return out.str();
}

struct Stat {
    bool ok;
    mode_t mode;
    off_t size;
    struct timespec modified;
};

Stat StatOf(const std::string& path) {
    struct stat facts {};
    bool ok = stat(path.c_str(), &facts) == 0;
    return Stat{ok, facts.st_mode & 07777, facts.st_size, facts.st_mtim};
}

class HostFilesTest : public ::testing::Test {
protected:
    HostFilesTest() { files.directory = dir.descriptor; }

    FileHandle OpenOk(const std::string& name, OpenMode mode) {
        FileHandle handle = -1;
        FileReply reply = files.Open(Name(name), mode, &handle);
        EXPECT_EQ(Describe(reply), "done") << name;
        return handle;
    }
    std::string ReadAll(FileHandle handle) {
        std::string all;
        std::uint8_t piece[1000];
        std::uint16_t got = 0;
        do {
            EXPECT_TRUE(files.Read(handle, piece, sizeof piece, &got).ok());
            all.append(reinterpret_cast<char*>(piece), got);
        } while (got > 0);
        return all;
    }
    FileReply Write(FileHandle handle, const std::string& bytes, std::uint16_t tag) {
        return files.Write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()), tag);
    }

    TempDir dir;
    PosixFiles files;
};

// Runs `body` in a child process (for limits that must not touch the test
// process) and returns what it reports: empty when all went as expected.
std::string InChild(const std::function<std::string()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::string report = body();
        ssize_t ignored = write(pipeEnds[1], report.data(), report.size());
        (void)ignored;
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (the child did not end normally)";
    return report;
}

// In a child under a file-size limit of `limit` bytes, writes `requests`
// (tags 1..n) into a new file and checks that request `findingRequest` (0:
// the zero-byte write at the end) answers `reply`, that the file pointer
// then stands at the limit, and that setting the end there keeps every byte
// taken. Empty when all went as expected.
std::string WriteUnderLimit(const TempDir& dir, const char* name, rlim_t limit, std::uint32_t gatherBytes,
                            const std::vector<std::string>& requests, const std::string& reply,
                            int findingRequest) {
    return InChild([&]() -> std::string {
        struct rlimit fileLimit {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileLimit) != 0) return "no limit";
        PosixFiles child;
        child.directory = dir.descriptor;
        child.gatherBytes = gatherBytes;
        FileHandle handle = -1;
        if (!child.Create(Name(name), &handle).ok()) return "no create";
        for (int request = 1; request <= static_cast<int>(requests.size()); ++request) {
            const std::string& bytes = requests[static_cast<std::size_t>(request - 1)];
            FileReply answer = child.Write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()),
                                           static_cast<std::uint16_t>(request));
            if (request == findingRequest) {
                if (Describe(answer) != reply) return "request " + std::to_string(request) + ": " + Describe(answer);
                break;
            }
            if (!answer.ok()) return "request " + std::to_string(request) + " found " + Describe(answer);
        }
        if (findingRequest == 0) {
            FileReply answer = child.Write(handle, nullptr, 0, 1210);
            if (Describe(answer) != reply) return "end: " + Describe(answer);
        }
        FileOffset at = -1;
        if (!child.Seek(handle, 0, SeekFrom::Current, &at).ok() || at != static_cast<FileOffset>(limit))
            return "position " + std::to_string(at);
        if (!child.Write(handle, nullptr, 0, 1210).ok()) return "second end";
        if (!child.Close(handle).ok()) return "close";
        return "";
    });
}

// ---- Opens and creates ----------------------------------------------------

TEST_F(HostFilesTest, RefusedOpensReportTheirDosCondition) {
    dir.Write("RO", "read only");
    chmod(dir.File("RO").c_str(), 0444);
    mkdir(dir.File("D").c_str(), 0755);
    ASSERT_EQ(symlink("D", dir.File("TO-D").c_str()), 0);
    ASSERT_EQ(symlink("NOWHERE", dir.File("DANGLING").c_str()), 0);
    struct Case {
        std::string name;
        OpenMode mode;
        std::string reply;
    } cases[] = {
        {"MISSING", OpenMode::ReadOnly, "code 2, tag 0"},
        {"DANGLING", OpenMode::ReadWrite, "code 2, tag 0"},
        {"D", OpenMode::ReadOnly, "code 5, tag 0"},
        {"D", OpenMode::WriteOnly, "code 5, tag 0"},
        {"D", OpenMode::ReadWrite, "code 5, tag 0"},
        {"TO-D", OpenMode::ReadOnly, "code 5, tag 0"},
        {"RO", OpenMode::WriteOnly, "code 5, tag 0"},   // also as root
        {"RO", OpenMode::ReadWrite, "code 5, tag 0"},
        {"RO", OpenMode::ReadOnly, "done"},
        {"D/RO", OpenMode::ReadOnly, "code 3, tag 0"},
        {"../" + dir.path.substr(dir.path.rfind('/') + 1) + "/RO", OpenMode::ReadOnly, "code 3, tag 0"},
        {std::string("RO\0x", 4), OpenMode::ReadOnly, "code 3, tag 0"},
        {std::string(300, 'n'), OpenMode::ReadOnly, "code 3, tag 0"},   // name too long
    };
    Stat before = StatOf(dir.File("RO"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileHandle handle = -1;
        FileReply reply = files.Open(Name(c.name), c.mode, &handle);
        EXPECT_EQ(Describe(reply), c.reply);
        if (reply.ok()) {
            EXPECT_TRUE(files.Close(handle).ok());
        }
    }
    Stat after = StatOf(dir.File("RO"));
    EXPECT_EQ(dir.Read("RO"), "read only");
    EXPECT_EQ(after.mode, 0444u);
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

TEST_F(HostFilesTest, CreateMakesAnOrdinaryFileOrEmptiesTheOneThere) {
    for (mode_t mask : {022, 0, 077}) {
        SCOPED_TRACE(mask);
        std::string name = "NEW" + std::to_string(mask);
        mode_t previous = umask(mask);
        FileHandle handle = -1;
        FileReply reply = files.Create(Name(name), &handle);
        umask(previous);
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(StatOf(dir.File(name)).mode, 0666u & ~mask);
        // Open for reading and writing.
        EXPECT_TRUE(Write(handle, "abc", 1).ok());
        FileOffset at = -1;
        EXPECT_TRUE(files.Seek(handle, 0, SeekFrom::Start, &at).ok());
        EXPECT_EQ(ReadAll(handle), "abc");
        EXPECT_TRUE(files.Close(handle).ok());
    }
    // A file already there, as another program may make it between a
    // refused open and the create: emptied, and its mode kept.
    dir.Write("OLD", "made meanwhile");
    chmod(dir.File("OLD").c_str(), 0640);
    FileHandle handle = -1;
    ASSERT_TRUE(files.Create(Name("OLD"), &handle).ok());
    EXPECT_TRUE(Write(handle, "new", 1).ok());
    EXPECT_TRUE(files.Close(handle).ok());
    EXPECT_EQ(dir.Read("OLD"), "new");
    EXPECT_EQ(StatOf(dir.File("OLD")).mode, 0640u);
    // Read-only or a directory: refused, nothing changed.
    dir.Write("KEPT", "kept");
    chmod(dir.File("KEPT").c_str(), 0444);
    EXPECT_EQ(Describe(files.Create(Name("KEPT"), &handle)), "code 5, tag 0");
    EXPECT_EQ(dir.Read("KEPT"), "kept");
    mkdir(dir.File("ROOM").c_str(), 0755);
    EXPECT_EQ(Describe(files.Create(Name("ROOM"), &handle)), "code 5, tag 0");
}

// ---- Reading ahead ----------------------------------------------------------

TEST_F(HostFilesTest, ReadsComeFromTheWindowWithoutSystemCalls) {
    std::string content(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& byte : content) byte = static_cast<char>(random());
    dir.Write("BIG", content);
    FileHandle handle = OpenOk("BIG", OpenMode::ReadOnly);
    std::uint64_t callsAtOpen = files.systemCalls;

    // As the lines are read: position, then 128 bytes, all the way through.
    std::string back;
    std::uint8_t piece[128];
    for (FileOffset at = 0;; at += 128) {
        FileOffset reached = -1;
        ASSERT_TRUE(files.Seek(handle, at, SeekFrom::Start, &reached).ok());
        ASSERT_EQ(reached, at);
        std::uint16_t got = 0;
        ASSERT_TRUE(files.Read(handle, piece, sizeof piece, &got).ok());
        if (got == 0) break;
        back.append(reinterpret_cast<char*>(piece), got);
    }
    EXPECT_EQ(back, content);
    // 8,193 positionings and reads: one system call for each window of
    // 256 KiB and one that meets the end of the file.
    EXPECT_LE(files.systemCalls - callsAtOpen, 6u);

    // The same as one request each, on a second handle.
    FileHandle second = OpenOk("BIG", OpenMode::ReadOnly);
    callsAtOpen = files.systemCalls;
    back.clear();
    for (FileOffset at = 0;; at += 128) {
        std::uint16_t got = 0;
        ASSERT_TRUE(files.ReadAt(second, at, piece, sizeof piece, &got).ok());
        if (got == 0) break;
        back.append(reinterpret_cast<char*>(piece), got);
    }
    EXPECT_EQ(back, content);
    EXPECT_LE(files.systemCalls - callsAtOpen, 6u);

    // Jumps outside the window, back and forth, read the right bytes and
    // leave the file pointer behind them, both ways.
    for (FileOffset at : {FileOffset{1000000}, FileOffset{5}, FileOffset{700000}, FileOffset{(1 << 20) - 3}}) {
        SCOPED_TRACE(at);
        const std::string expected = content.substr(static_cast<std::size_t>(at), 128);
        FileOffset reached = -1;
        ASSERT_TRUE(files.Seek(handle, at, SeekFrom::Start, &reached).ok());
        std::uint16_t got = 0;
        ASSERT_TRUE(files.Read(handle, piece, sizeof piece, &got).ok());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(piece), got), expected);
        // Once from the file, once more from the window.
        for (int time = 0; time < 2; ++time) {
            ASSERT_TRUE(files.ReadAt(second, at, piece, sizeof piece, &got).ok());
            EXPECT_EQ(std::string(reinterpret_cast<char*>(piece), got), expected);
        }
        for (FileHandle each : {handle, second}) {
            ASSERT_TRUE(files.Seek(each, 0, SeekFrom::Current, &reached).ok());
            EXPECT_EQ(reached, at + static_cast<FileOffset>(expected.size()));
        }
    }
    EXPECT_TRUE(files.Close(handle).ok());
    EXPECT_TRUE(files.Close(second).ok());
}

// A request of 16 KiB or more that the window does not hold is read straight
// into the caller's buffer, one system call each, unless the buffer lies a
// few bytes past the file offset within a page (where the system's copy
// crawls): then it goes through the window, one call per 256 KiB. Either
// way the bytes are the file's, to its end.
TEST_F(HostFilesTest, LargeReadsGoStraightIntoTheBufferWhereTheCopyIsFast) {
    const std::size_t size = 1 << 20;
    std::string content(size, '\0');
    std::mt19937 random(11);
    for (char& byte : content) byte = static_cast<char>(random());
    dir.Write("BIG", content);
    struct Case {
        const char* what;
        std::size_t bufferAt;   // the buffer's place within a page
        FileOffset from;        // the first offset read
        std::uint16_t count;
        std::uint64_t calls;    // system calls for the whole file, the end included
    } cases[] = {
        // 64 requests, then one that finds the end.
        {"aligned, straight", 0, 0, 16384, 64 + 1},
        {"far apart, straight", 2000, 0, 16384, 64 + 1},
        // The last request comes short and asks once more; at the end the
        // buffer is 16 bytes past the offset, so the end is asked through
        // the window.
        {"both 16 bytes into a page, straight", 16, 16, 16384, 64 + 1 + 1},
        // Four windows, then the end.
        {"16 bytes past the offset, through the window", 16, 0, 16384, 4 + 1},
        // Four windows; the request across the end asks a fifth window for its
        // rest, and the next one finds the end straight (100 bytes apart).
        {"63 bytes past the offset, through the window", 100, 37, 16384, 4 + 1 + 1},
        // Four windows; the request across the end and the next both ask a
        // window that finds the end.
        {"below 16 KiB, through the window", 0, 0, 16383, 4 + 1 + 1},
    };
    alignas(4096) static std::uint8_t buffer[4096 + 65535];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileHandle handle = OpenOk("BIG", OpenMode::ReadOnly);
        std::uint64_t calls = files.systemCalls;
        FileOffset at = -1;
        ASSERT_TRUE(files.Seek(handle, c.from, SeekFrom::Start, &at).ok());
        std::string back;
        std::uint16_t got = 0;
        do {
            ASSERT_TRUE(files.Read(handle, buffer + c.bufferAt, c.count, &got).ok());
            back.append(reinterpret_cast<char*>(buffer + c.bufferAt), got);
        } while (got > 0);
        EXPECT_EQ(files.systemCalls - calls, c.calls);
        EXPECT_TRUE(back == content.substr(static_cast<std::size_t>(c.from))) << "the bytes differ";
        // What the window holds after a straight read is still the file's.
        ASSERT_TRUE(files.Seek(handle, 5, SeekFrom::Start, &at).ok());
        ASSERT_TRUE(files.Read(handle, buffer, 128, &got).ok());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), content.substr(5, 128));
        EXPECT_TRUE(files.Close(handle).ok());
    }
}

// The window is filled from the page that holds the position; reads at and
// behind the end give what is left, then nothing.
TEST_F(HostFilesTest, ReadsNearAndBehindTheEnd) {
    std::string content(10000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
    dir.Write("F", content);
    FileHandle handle = OpenOk("F", OpenMode::ReadOnly);
    for (FileOffset at : {FileOffset{9999}, FileOffset{10000}, FileOffset{10001}, FileOffset{12287},
                          FileOffset{12288}, FileOffset{8191}, FileOffset{4097}}) {
        SCOPED_TRACE(at);
        FileOffset reached = -1;
        ASSERT_TRUE(files.Seek(handle, at, SeekFrom::Start, &reached).ok());
        std::uint8_t piece[128];
        std::uint16_t got = 999;
        ASSERT_TRUE(files.Read(handle, piece, sizeof piece, &got).ok());
        std::string expected = at < 10000 ? content.substr(static_cast<std::size_t>(at), 128) : "";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(piece), got), expected);
    }
    EXPECT_TRUE(files.Close(handle).ok());
}

TEST_F(HostFilesTest, LengthsAndPositionsBeyond4GiB) {
    const off_t size = (off_t{5} << 30) + 12345;
    {
        int descriptor = open(dir.File("HUGE").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(ftruncate(descriptor, size), 0);   // a hole: no disk taken
        ASSERT_EQ(pwrite(descriptor, "tail\n", 5, size - 5), 5);
        close(descriptor);
    }
    FileHandle handle = OpenOk("HUGE", OpenMode::ReadOnly);
    FileOffset length = 0, reached = 0;
    ASSERT_TRUE(files.Length(handle, &length).ok());
    EXPECT_EQ(length, size);
    ASSERT_TRUE(files.Seek(handle, -5, SeekFrom::End, &reached).ok());
    EXPECT_EQ(reached, size - 5);
    std::uint8_t piece[16];
    std::uint16_t got = 0;
    ASSERT_TRUE(files.Read(handle, piece, sizeof piece, &got).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(piece), got), "tail\n");
    EXPECT_TRUE(files.Close(handle).ok());
}

// ---- Gathered writes --------------------------------------------------------

TEST_F(HostFilesTest, GatheredWritesReachTheFileInOrder) {
    struct Case {
        const char* what;
        std::uint32_t gatherBytes;
        std::uint32_t gatherRequests;
    } cases[] = {{"default", 256u * 1024, 4096}, {"small buffer", 100, 4096}, {"few requests", 1 << 20, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.gatherBytes = c.gatherBytes;
        files.gatherRequests = c.gatherRequests;
        dir.Write("OUT", std::string(5000, 'o'));
        FileHandle handle = OpenOk("OUT", OpenMode::WriteOnly);
        FileOffset at = -1;
        ASSERT_TRUE(files.Seek(handle, 0, SeekFrom::Start, &at).ok());
        ASSERT_TRUE(files.Write(handle, nullptr, 0, 1).ok());   // cut to 0
        std::string expected;
        std::uint64_t calls = files.systemCalls;
        for (int i = 0; i < 2000; ++i) {
            // Lines of every length from 0 to 300, then their line ends.
            std::string text(static_cast<std::size_t>(i % 301), static_cast<char>('a' + i % 26));
            if (!text.empty()) {
                ASSERT_TRUE(Write(handle, text, 1164).ok());
            }
            ASSERT_TRUE(Write(handle, "\r\n", 1168).ok());
            expected += text + "\r\n";
        }
        if (c.gatherBytes > 1000 && c.gatherRequests > 1000) {
            EXPECT_LE(files.systemCalls - calls, 3u);   // one full buffer, then the rest and the length
        }
        FileOffset length = 0;
        ASSERT_TRUE(files.Length(handle, &length).ok());   // everything gathered is written first
        EXPECT_EQ(length, static_cast<FileOffset>(expected.size()));
        ASSERT_TRUE(files.Write(handle, nullptr, 0, 1210).ok());
        ASSERT_TRUE(files.Close(handle).ok());
        EXPECT_EQ(dir.Read("OUT"), expected);
    }
}

TEST_F(HostFilesTest, ZeroByteWriteSetsTheEndOfAFileAndNothingOnADevice) {
    dir.Write("F", "abcdefgh");
    FileHandle handle = OpenOk("F", OpenMode::ReadWrite);
    std::uint8_t first[2];
    std::uint16_t got = 0;
    ASSERT_TRUE(files.Read(handle, first, 2, &got).ok());   // the whole file is read ahead
    FileOffset at = 0;
    ASSERT_TRUE(files.Seek(handle, 3, SeekFrom::Start, &at).ok());
    ASSERT_TRUE(Write(handle, "XY", 1).ok());
    ASSERT_TRUE(files.Seek(handle, 0, SeekFrom::Start, &at).ok());
    EXPECT_EQ(ReadAll(handle), "abcXYfgh");   // what was read ahead does not hide the write
    ASSERT_TRUE(files.Seek(handle, 5, SeekFrom::Start, &at).ok());
    ASSERT_TRUE(files.Write(handle, nullptr, 0, 2).ok());
    FileOffset length = 0;
    ASSERT_TRUE(files.Length(handle, &length).ok());
    EXPECT_EQ(length, 5);
    ASSERT_TRUE(files.Seek(handle, 0, SeekFrom::Start, &at).ok());
    EXPECT_EQ(ReadAll(handle), "abcXY");
    ASSERT_TRUE(files.Close(handle).ok());
    EXPECT_EQ(dir.Read("F"), "abcXY");

    for (const char* device : {"/dev/null", "/dev/full"}) {
        SCOPED_TRACE(device);
        std::string link = std::string("LINK") + (device[5] == 'n' ? "N" : "F");
        ASSERT_EQ(symlink(device, dir.File(link).c_str()), 0);
        handle = OpenOk(link, OpenMode::WriteOnly);
        ASSERT_TRUE(files.Seek(handle, 0, SeekFrom::Start, &at).ok());
        EXPECT_TRUE(files.Write(handle, nullptr, 0, 1086).ok());
        EXPECT_TRUE(files.Close(handle).ok());
    }
}

TEST_F(HostFilesTest, FullDeviceCutsTheFirstWriteShort) {
    ASSERT_EQ(symlink("/dev/full", dir.File("SUBJ.WRK").c_str()), 0);
    FileHandle handle = OpenOk("SUBJ.WRK", OpenMode::WriteOnly);
    EXPECT_EQ(Describe(Write(handle, "line", 1164)), "short, tag 1164");
    EXPECT_TRUE(files.Close(handle).ok());
}

// A file-size limit cuts the gathered writes at a known byte: the request
// that byte belongs to is named, the file holds exactly what was taken, and
// the file pointer stands behind it.
TEST_F(HostFilesTest, WriteCutShortIsChargedToTheRequestThatWasCut) {
    struct Case {
        const char* what;
        rlim_t limit;
        std::uint32_t gatherBytes;
        bool bigRequests;
        std::string reply;   // of the request that finds the cut
        int findingRequest;  // 0: the close's zero-byte write
    } cases[] = {
        // Ten requests of 10 bytes, tags 1..10, found at the end.
        {"cut inside request 10", 95, 256u * 1024, false, "short, tag 10", 0},
        {"cut at the start of request 10", 90, 256u * 1024, false, "short, tag 10", 0},
        {"cut inside request 1", 3, 256u * 1024, false, "short, tag 1", 0},
        {"nothing taken", 0, 256u * 1024, false, "short, tag 1", 0},
        // Room for 3 requests in the buffer: the flush before request 7
        // finds the cut in request 5.
        {"found by a later write", 45, 30, false, "short, tag 5", 7},
        // Requests larger than the buffer go straight through.
        {"unbuffered request", 25, 8, false, "short, tag 3", 3},
    };
    std::vector<std::string> requests;
    std::string expected;
    for (int request = 1; request <= 10; ++request) {
        requests.push_back(std::string(10, static_cast<char>('0' + request % 10)));
        expected += requests.back();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string report = WriteUnderLimit(dir, c.what, c.limit, c.gatherBytes, requests, c.reply, c.findingRequest);
        EXPECT_EQ(report, "");
        EXPECT_EQ(dir.Read(c.what), expected.substr(0, c.limit));
    }
}

// A request larger than the gather buffer goes to the system behind what was
// gathered before it, in the same call; a cut is charged to the request it
// falls in, whichever of the two parts that is.
TEST_F(HostFilesTest, LargeWriteGoesBehindTheGatheredOnesInOneCall) {
    const std::uint16_t sizes[] = {10, 10, 10, 200, 10};   // tags 1..5
    std::string expected;
    for (int request = 0; request < 5; ++request)
        expected += std::string(sizes[request], static_cast<char>('a' + request));
    {
        files.gatherBytes = 100;
        FileHandle handle = -1;
        ASSERT_TRUE(files.Create(Name("WHOLE"), &handle).ok());
        std::uint64_t calls = 0;
        for (int request = 0; request < 5; ++request) {
            if (request == 3) calls = files.systemCalls;
            std::string bytes(sizes[request], static_cast<char>('a' + request));
            ASSERT_TRUE(Write(handle, bytes, static_cast<std::uint16_t>(request + 1)).ok());
            if (request == 3) {
                EXPECT_EQ(files.systemCalls - calls, 1u);
            }
        }
        ASSERT_TRUE(files.Close(handle).ok());
        EXPECT_EQ(dir.Read("WHOLE"), expected);
    }
    struct Case {
        const char* what;
        rlim_t limit;
        std::string reply;   // of the request that finds the cut
        int findingRequest;  // 0: the zero-byte write at the end
    } cases[] = {
        {"cut inside a gathered request", 25, "short, tag 3", 4},
        {"cut at the start of the large request", 30, "short, tag 4", 4},
        {"cut inside the large request", 130, "short, tag 4", 4},
        {"cut behind the large request", 235, "short, tag 5", 0},
    };
    std::vector<std::string> requests;
    for (int request = 0; request < 5; ++request)
        requests.push_back(std::string(sizes[request], static_cast<char>('a' + request)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string report = WriteUnderLimit(dir, c.what, c.limit, 100, requests, c.reply, c.findingRequest);
        EXPECT_EQ(report, "");
        EXPECT_EQ(dir.Read(c.what), expected.substr(0, c.limit));
    }
}

// Gathered bytes are copied when they are written: a caller may change its
// bytes before the close, and the file still gets what was written.
TEST_F(HostFilesTest, GatheredBytesAreTakenWhenWritten) {
    FileHandle handle = -1;
    ASSERT_TRUE(files.Create(Name("COPIED"), &handle).ok());
    std::string large(1024, 'a'), small(1023, 'b');
    std::uint64_t calls = files.systemCalls;
    ASSERT_TRUE(files.Write(handle, large.data(), 1024, 1).ok());
    ASSERT_TRUE(files.Write(handle, small.data(), 1023, 2).ok());
    EXPECT_EQ(files.systemCalls, calls);   // all gathered
    EXPECT_EQ(StatOf(dir.File("COPIED")).size, 0);
    large.assign(1024, 'A');
    small.assign(1023, 'B');
    ASSERT_TRUE(files.Close(handle).ok());
    EXPECT_EQ(dir.Read("COPIED"), std::string(1024, 'a') + std::string(1023, 'b'));
}

// Lines and their line ends in turn, as the work file is written, reach the
// file in order, and a cut is charged to the request it falls in.
TEST_F(HostFilesTest, LinesAndLineEndsReachTheFileInOrder) {
    const std::string lineEnd = "\r\n";
    std::vector<std::string> lines;
    std::string expected;
    for (int k = 0; k < 1500; ++k) {   // 1.5 MB: the 1 MiB buffer fills once
        lines.push_back(std::string(1024 + k % 7, static_cast<char>('a' + k % 26)));
        expected += lines.back() + lineEnd;
    }
    FileHandle handle = -1;
    ASSERT_TRUE(files.Create(Name("LINES"), &handle).ok());
    std::uint64_t calls = files.systemCalls;
    for (const std::string& line : lines) {
        ASSERT_TRUE(files.Write(handle, line.data(), static_cast<std::uint16_t>(line.size()), 1164).ok());
        ASSERT_TRUE(files.Write(handle, lineEnd.data(), 2, 1168).ok());
    }
    ASSERT_TRUE(files.Write(handle, nullptr, 0, 1210).ok());
    EXPECT_EQ(files.systemCalls - calls, 2u + 1u);   // and setting the end
    // 3,000 line ends, fewer than the requests gathered at once, go out in
    // one call.
    calls = files.systemCalls;
    for (int k = 0; k < 3000; ++k) {
        ASSERT_TRUE(files.Write(handle, lineEnd.data(), 2, 1168).ok());
        expected += lineEnd;
    }
    ASSERT_TRUE(files.Write(handle, nullptr, 0, 1210).ok());
    EXPECT_EQ(files.systemCalls - calls, 1u + 1u);
    ASSERT_TRUE(files.Close(handle).ok());
    EXPECT_EQ(dir.Read("LINES"), expected);

    struct Case {
        const char* what;
        rlim_t limit;
        std::string reply;
    } cases[] = {
        {"cut inside the first line", 100, "short, tag 1"},
        {"cut inside a line end", 1025, "short, tag 2"},
        {"cut at the start of the second line", 1026, "short, tag 3"},
        {"cut inside the last line", 3 * 1026 + 5, "short, tag 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string report = InChild([&]() -> std::string {
            struct rlimit limit {c.limit, c.limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no limit";
            PosixFiles child;
            child.directory = dir.descriptor;
            FileHandle cut = -1;
            if (!child.Create(Name(c.what), &cut).ok()) return "no create";
            std::string line(1024, 'x');
            for (std::uint16_t request = 1; request <= 8; request += 2) {
                if (!child.Write(cut, line.data(), 1024, request).ok()) return "line refused";
                if (!child.Write(cut, lineEnd.data(), 2, static_cast<std::uint16_t>(request + 1)).ok())
                    return "line end refused";
            }
            FileReply reply = child.Write(cut, nullptr, 0, 1210);
            if (Describe(reply) != c.reply) return "end: " + Describe(reply);
            FileOffset at = -1;
            if (!child.Seek(cut, 0, SeekFrom::Current, &at).ok() || at != static_cast<FileOffset>(c.limit))
                return "position " + std::to_string(at);
            if (!child.Close(cut).ok()) return "close";
            return "";
        });
        EXPECT_EQ(report, "");
        EXPECT_EQ(dir.Read(c.what), (std::string(1024, 'x') + lineEnd + std::string(1024, 'x') + lineEnd +
                                     std::string(1024, 'x') + lineEnd + std::string(1024, 'x') + lineEnd)
                                        .substr(0, c.limit));
    }
}

// Gathered requests go out when one more would be more than are gathered at
// once (4,096): under a file-size limit, the request that sends them is the
// one that answers the cut, charged to the request that was cut.
TEST_F(HostFilesTest, GatheredRequestsGoOutAtTheLastRequestThatFits) {
    const std::string lineEnd = "\r\n";
    const rlim_t cutAt = 101;
    const int findingRequest = 4097;
    std::string report = InChild([&]() -> std::string {
        struct rlimit limit {cutAt, cutAt};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no limit";
        PosixFiles child;
        child.directory = dir.descriptor;
        FileHandle handle = -1;
        if (!child.Create(Name("ENDS"), &handle).ok()) return "no create";
        for (int r = 1; r <= findingRequest; ++r) {
            FileReply answer = child.Write(handle, lineEnd.data(), 2, static_cast<std::uint16_t>(r));
            std::string said = Describe(answer);
            if (r < findingRequest && said != "done") return "request " + std::to_string(r) + ": " + said;
            if (r == findingRequest && said != "short, tag 51") return "finding request: " + said;
        }
        FileOffset at = -1;
        if (!child.Seek(handle, 0, SeekFrom::Current, &at).ok() || at != static_cast<FileOffset>(cutAt))
            return "position " + std::to_string(at);
        if (!child.Close(handle).ok()) return "close";
        return "";
    });
    EXPECT_EQ(report, "");
    std::string expected;
    while (expected.size() < cutAt) expected += lineEnd;
    EXPECT_EQ(dir.Read("ENDS"), expected.substr(0, cutAt));
}

// A platform that ends with a file still open writes what it gathered.
TEST_F(HostFilesTest, FilesLeftOpenAreWrittenAtTheEnd) {
    auto* platform = new PosixPlatform;
    platform->files.directory = dir.descriptor;
    FileHandle handle = -1;
    ASSERT_TRUE(platform->Create(Name("LEFT"), &handle).ok());
    auto* bytes = static_cast<std::uint8_t*>(platform->TakeMemory(8192));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 'k', 5000);
    ASSERT_TRUE(platform->WriteKept(handle, bytes, 5000, 1).ok());
    delete platform;
    std::string left = dir.Read("LEFT");
    EXPECT_EQ(left.size(), 5000u);
    EXPECT_TRUE(left == std::string(5000, 'k')) << "the bytes differ";
}

volatile sig_atomic_t alarms = 0;

// A signal that interrupts a blocked read (no automatic restart) does not
// fail it: it is made again. (An open never waits, not even on a pipe.)
TEST_F(HostFilesTest, InterruptedCallsAreMadeAgain) {
    ASSERT_EQ(mkfifo(dir.File("PIPE").c_str(), 0644), 0);
    struct sigaction action {}, previous {};
    action.sa_handler = [](int) { alarms = alarms + 1; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a blocked call returns EINTR
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    alarms = 0;

    // The pipe has a writer from the start, which writes late; it takes no alarm.
    int keeper = open(dir.File("PIPE").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    std::thread writer([keeper] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ssize_t ignored = write(keeper, "late", 4);
        (void)ignored;
    });
    struct itimerval every10ms {{0, 10000}, {0, 10000}}, stop {};
    setitimer(ITIMER_REAL, &every10ms, nullptr);
    FileHandle handle = -1;
    FileReply opened = files.Open(Name("PIPE"), OpenMode::ReadOnly, &handle);
    sig_atomic_t alarmsDuringOpen = alarms;
    std::uint8_t bytes[8];
    std::uint16_t got = 0;
    FileReply read = opened.ok() ? files.Read(handle, bytes, sizeof bytes, &got) : opened;
    setitimer(ITIMER_REAL, &stop, nullptr);
    // Should the read not have waited, the writer's bytes are taken here.
    writer.join();
    close(keeper);
    sigaction(SIGALRM, &previous, nullptr);

    EXPECT_EQ(Describe(opened), "done");
    EXPECT_EQ(Describe(read), "done");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "late");
    EXPECT_GT(alarms, alarmsDuringOpen + 3);   // the read was interrupted while it waited
    if (opened.ok()) {
        EXPECT_TRUE(files.Close(handle).ok());
    }
}

TEST_F(HostFilesTest, RequestsOnAHandleThatIsNotOpen) {
    std::uint8_t byte = 0;
    std::uint16_t got = 0;
    FileOffset at = 0;
    EXPECT_EQ(Describe(files.Read(42, &byte, 1, &got)), "code 6, tag 0");
    EXPECT_EQ(Describe(files.Write(42, &byte, 1, 1164)), "code 6, tag 1164");
    EXPECT_EQ(Describe(files.Seek(42, 0, SeekFrom::Start, &at)), "code 6, tag 0");
    EXPECT_EQ(Describe(files.ReadAt(42, 0, &byte, 1, &got)), "code 6, tag 0");
    EXPECT_EQ(Describe(files.Close(42)), "code 6, tag 0");
    // Reading a handle open for writing only, and the other way round.
    dir.Write("F", "x");
    FileHandle handle = OpenOk("F", OpenMode::WriteOnly);
    EXPECT_EQ(Describe(files.Read(handle, &byte, 1, &got)), "code 5, tag 0");
    EXPECT_EQ(Describe(files.ReadAt(handle, 0, &byte, 1, &got)), "code 5, tag 0");
    EXPECT_TRUE(files.Close(handle).ok());
    handle = OpenOk("F", OpenMode::ReadOnly);
    EXPECT_EQ(Describe(files.Write(handle, &byte, 1, 1164)), "code 5, tag 1164");
    EXPECT_TRUE(files.Close(handle).ok());
    EXPECT_EQ(Describe(files.Close(handle)), "code 6, tag 0");
}

}  // namespace
}  // namespace subjsort::files_test
