// fuzz_host_files.cpp - drives the POSIX host's files with random requests and faults against a plain model of files.
//
// Two real files in a temporary directory, opened, read, positioned,
// written, cut and closed in any order, with the host's window and
// gather settings drawn small so that every way through the read-ahead and
// the gathered writes is taken. The system calls go through the replaceable
// table: some are interrupted, some take fewer bytes, and a disk that fills
// at a drawn offset makes writes stop there. The model is the plain meaning
// of each request: bytes at offsets, a file pointer, and a write that the
// disk cut short reported with the tag of the request the cut falls in.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/port/DosCodes.h"
#include "platform/posix/Files.h"
#include "platform/posix/SystemCalls.h"

namespace {

using namespace subjsort;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_host_files: %s\n", what);
    __builtin_trap();
}

void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// --- Faults through the system-call table ------------------------------------

struct Faults {
    std::uint64_t state = 1;   // a small generator drawn from the input
    unsigned interruptOneIn = 0;   // 0: never
    unsigned shortOneIn = 0;
    std::int64_t diskEnd = -1;     // writes stop at this offset; -1: no end
    int directory = -1;

    bool OneIn(unsigned n) {
        if (n == 0) return false;
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n == 0;
    }
    std::size_t Fewer(std::size_t count) {
        if (count <= 1 || !OneIn(shortOneIn)) return count;
        return 1 + static_cast<std::size_t>(state >> 8) % (count - 1);
    }
};
Faults faults;

// A call interrupted by a signal; never twice in a row, as a signal
// handler that kept every call from ending would.
bool Interrupted() {
    static bool last = false;
    last = !last && faults.OneIn(faults.interruptOneIn);
    if (last) errno = EINTR;
    return last;
}

int FaultyOpenAt(int directory, const char* path, int flags, mode_t mode) {
    if (Interrupted()) return -1;
    return kSystemCalls.openat(directory, path, flags, mode);
}

ssize_t FaultyPread(int descriptor, void* buffer, size_t count, off_t offset) {
    if (Interrupted()) return -1;
    return kSystemCalls.pread(descriptor, buffer, faults.Fewer(count), offset);
}

ssize_t FaultyPwritev(int descriptor, const struct iovec* pieces, int count, off_t offset) {
    if (Interrupted()) return -1;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
    std::size_t take = faults.Fewer(total);
    if (faults.diskEnd >= 0) {
        if (offset >= faults.diskEnd) {
            errno = ENOSPC;
            return -1;
        }
        take = std::min<std::size_t>(take, static_cast<std::size_t>(faults.diskEnd - offset));
    }
    // The first `take` bytes of the pieces.
    std::vector<struct iovec> taken;
    for (int i = 0; i < count && take > 0; ++i) {
        std::size_t length = std::min(take, pieces[i].iov_len);
        taken.push_back({pieces[i].iov_base, length});
        take -= length;
    }
    if (taken.empty()) return 0;
    return kSystemCalls.pwritev(descriptor, taken.data(), static_cast<int>(taken.size()), offset);
}

off_t FaultyLseek(int descriptor, off_t offset, int whence) {
    if (Interrupted()) return -1;
    return kSystemCalls.lseek(descriptor, offset, whence);
}

int FaultyFtruncate(int descriptor, off_t length) {
    if (Interrupted()) return -1;
    return kSystemCalls.ftruncate(descriptor, length);
}

// --- The model -------------------------------------------------------------------

// A write request that had bytes at or past the disk's end: the host must
// report it, at the latest when the handle is closed.
struct CutWrite {
    std::int64_t offset;
    std::uint16_t tag;
};

struct ModelFile {
    bool exists = false;
    Bytes bytes;
    // The open handle on it, if any (one at a time).
    bool open = false;
    FileHandle handle = 0;
    bool reading = false;
    bool writing = false;
    std::int64_t position = 0;
    std::vector<CutWrite> cuts;      // not yet reported, in order
};

const char* const kNames[2] = {"F0", "F1"};

ByteSpan NameSpan(int file) { return ByteSpan{reinterpret_cast<const std::uint8_t*>(kNames[file]), 2}; }

// A reply of a request that may send gathered bytes: ok, or the report of
// the first cut write, after which the file pointer stands where the disk
// ended (or at the cut request, when it lay wholly past the end).
bool Settle(ModelFile& file, const FileReply& reply) {
    if (reply.ok()) return true;
    Check(!file.cuts.empty(), "a request failed though no write was cut");
    Check(reply.kind == FileReply::ShortWrite, "a cut write was reported as another failure");
    Check(reply.tag == file.cuts.front().tag, "a cut write was charged to the wrong request");
    file.position = std::max(faults.diskEnd, file.cuts.front().offset);
    file.cuts.clear();
    return false;
}

void ModelWrite(ModelFile& file, const std::uint8_t* data, std::size_t count, std::uint16_t tag) {
    std::int64_t end = file.position + static_cast<std::int64_t>(count);
    std::int64_t stored = faults.diskEnd >= 0 ? std::min(end, faults.diskEnd) : end;
    if (stored > file.position) {
        if (file.bytes.size() < static_cast<std::size_t>(stored)) file.bytes.resize(static_cast<std::size_t>(stored), 0);
        std::copy(data, data + (stored - file.position), file.bytes.begin() + file.position);
    }
    if (stored < end) file.cuts.push_back({file.position, tag});
    file.position = end;
}

std::string ReadWhole(int directory, const char* name) {
    int descriptor = openat(directory, name, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return "<missing>";
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(descriptor);
    return text;
}

int Directory() {
    static int directory = [] {
        char pattern[] = "/tmp/subjsort-fuzz-files.XXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail("no temporary directory");
        return open(pattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }();
    return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int directory = Directory();
    ModelFile files[2];
    for (int f = 0; f < 2; ++f) unlinkat(directory, kNames[f], 0);

    faults = Faults{};
    faults.state = input.ConsumeIntegral<std::uint64_t>() | 1;
    faults.interruptOneIn = input.ConsumeIntegralInRange<unsigned>(0, 8);
    faults.shortOneIn = input.ConsumeIntegralInRange<unsigned>(0, 8);
    if (faults.shortOneIn == 1) faults.shortOneIn = 0;   // every transfer a byte at a time: too slow to be of use
    if (input.ConsumeBool()) faults.diskEnd = input.ConsumeIntegralInRange<std::int64_t>(0, 200000);
    SystemCalls faulty = kSystemCalls;
    faulty.openat = FaultyOpenAt;
    faulty.pread = FaultyPread;
    faulty.pwritev = FaultyPwritev;
    faulty.lseek = FaultyLseek;
    faulty.ftruncate = FaultyFtruncate;
    sys = faulty;

    {
        PosixFiles host;
        host.directory = directory;
        host.windowBytes = input.ConsumeIntegralInRange<std::uint32_t>(1, 70000);
        host.gatherBytes = input.ConsumeIntegralInRange<std::uint32_t>(1, 70000);
        host.gatherRequests = input.ConsumeIntegralInRange<std::uint32_t>(1, 40);
        host.directBytes = input.ConsumeIntegralInRange<std::uint32_t>(1, 70000);
        std::uint16_t nextTag = 1;
        std::uint8_t fill = 0;

        for (int step = 0; step < 200 && input.remaining_bytes() > 0; ++step) {
            ModelFile& file = files[input.ConsumeIntegralInRange<int>(0, 1)];
            const int which = static_cast<int>(&file - files);
            const int operation = input.ConsumeIntegralInRange<int>(0, 9);
            if (!file.open) {
                // Open or create it.
                const int mode = input.ConsumeIntegralInRange<int>(0, 3);
                FileHandle handle = 0;
                if (mode == 3) {
                    // A file already there is emptied, as DOS's create does.
                    FileReply reply = host.Create(NameSpan(which), &handle);
                    Check(reply.ok(), "a create failed");
                    file.exists = true;
                    file.bytes.clear();
                    file.reading = file.writing = true;
                } else {
                    OpenMode modes[3] = {OpenMode::ReadWrite, OpenMode::WriteOnly, OpenMode::ReadOnly};
                    FileReply reply = host.Open(NameSpan(which), modes[mode], &handle);
                    if (!file.exists) {
                        Check(!reply.ok() && reply.failure.code == dos::kFileNotFound, "an open of no file succeeded");
                        continue;
                    }
                    Check(reply.ok(), "an open failed");
                    file.reading = mode != 1;
                    file.writing = mode != 2;
                }
                if (std::getenv("FUZZ_TRACE") != nullptr) std::fprintf(stderr, "file %d opened, mode %d\n", which, mode);
                file.open = true;
                file.handle = handle;
                file.position = 0;
                continue;
            }
            const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 66000) % 65536;
            if (std::getenv("FUZZ_TRACE") != nullptr)
                std::fprintf(stderr, "file %d op %d count %zu pos %lld size %zu cuts %zu\n", which, operation, count,
                             static_cast<long long>(file.position), file.bytes.size(), file.cuts.size());
            switch (operation) {
            case 0:
            case 1: {   // read
                Bytes buffer(count + 1);
                std::uint16_t got = 0;
                FileReply reply = host.Read(file.handle, buffer.data(), static_cast<std::uint16_t>(count), &got);
                if (!file.reading) {
                    Check(!reply.ok(), "a read on a handle for writing succeeded");
                    break;
                }
                if (!Settle(file, reply)) break;
                std::int64_t length = static_cast<std::int64_t>(file.bytes.size());
                std::size_t expected = file.position >= length ? 0 : std::min<std::size_t>(count, static_cast<std::size_t>(length - file.position));
                Check(got == expected, "a read gave a different number of bytes");
                Check(got == 0 || std::equal(buffer.begin(), buffer.begin() + got, file.bytes.begin() + file.position),
                      "a read gave different bytes");
                file.position += got;
                break;
            }
            case 2: {   // read at an offset
                std::int64_t offset = input.ConsumeIntegralInRange<std::int64_t>(0, 150000);
                Bytes buffer(count + 1);
                std::uint16_t got = 0;
                FileReply reply = host.ReadAt(file.handle, offset, buffer.data(), static_cast<std::uint16_t>(count), &got);
                if (!file.reading && reply.kind == FileReply::Failed) {
                    // The positioning is done (what was gathered went out); the
                    // read is refused.
                    Check(file.cuts.empty(), "a read was refused with a cut write waiting");
                    file.position = offset;
                    break;
                }
                if (!Settle(file, reply)) break;
                Check(file.reading, "a read at an offset on a handle for writing succeeded");
                file.position = offset;
                std::int64_t length = static_cast<std::int64_t>(file.bytes.size());
                std::size_t expected = offset >= length ? 0 : std::min<std::size_t>(count, static_cast<std::size_t>(length - offset));
                Check(got == expected, "a read at an offset gave a different number of bytes");
                Check(got == 0 || std::equal(buffer.begin(), buffer.begin() + got, file.bytes.begin() + offset),
                      "a read at an offset gave different bytes");
                file.position += got;
                break;
            }
            case 3: {   // position
                const int from = input.ConsumeIntegralInRange<int>(0, 2);
                std::int64_t offset = input.ConsumeIntegralInRange<std::int64_t>(-70000, 150000);
                FileOffset reached = -1;
                SeekFrom froms[3] = {SeekFrom::Start, SeekFrom::Current, SeekFrom::End};
                FileReply reply = host.Seek(file.handle, offset, froms[from], &reached);
                if (reply.kind == FileReply::ShortWrite) {
                    Settle(file, reply);
                    break;
                }
                // What was gathered went out; a place before the start is refused,
                // the pointer unchanged.
                Check(reply.ok() || file.cuts.empty(), "a positioning failed with a cut write waiting");
                std::int64_t base = from == 0 ? 0 : from == 1 ? file.position : static_cast<std::int64_t>(file.bytes.size());
                Check(reply.ok() == (base + offset >= 0), "a positioning before the start was not refused, or another was");
                if (!reply.ok()) break;
                file.position = base + offset;
                Check(reached == file.position, "a positioning reached another place");
                break;
            }
            case 4:
            case 5:
            case 6: {   // write
                Bytes bytes(count);
                for (std::uint8_t& byte : bytes) byte = fill++;
                const std::uint16_t tag = nextTag++;
                if (nextTag == 0) nextTag = 1;
                const std::uint8_t* from = bytes.data();
                FileReply reply = host.Write(file.handle, from, static_cast<std::uint16_t>(count), tag);
                if (!file.writing) {
                    Check(!reply.ok() && reply.kind == FileReply::Failed, "a write on a handle for reading succeeded");
                    break;
                }
                if (count == 0) {
                    // The end set at the file pointer, after what was gathered.
                    if (!Settle(file, reply)) break;
                    file.bytes.resize(static_cast<std::size_t>(file.position), 0);
                    break;
                }
                // A write is taken (it may be cut later). Should what was gathered
                // before it be cut, it follows the cut and so lies past the disk's
                // end: whether it went out or not, no byte of it is stored.
                ModelWrite(file, from, count, tag);
                Settle(file, reply);
                break;
            }
            case 7: {   // length
                FileOffset length = -1;
                FileReply reply = host.Length(file.handle, &length);
                if (!Settle(file, reply)) break;
                Check(length == static_cast<FileOffset>(file.bytes.size()), "the length differs");
                break;
            }
            default: {   // close
                FileReply reply = host.Close(file.handle);
                Settle(file, reply);
                Check(file.cuts.empty(), "a cut write was never reported");
                file.open = false;
                break;
            }
            }
        }
        for (ModelFile& file : files) {
            if (!file.open) continue;
            Settle(file, host.Close(file.handle));
            Check(file.cuts.empty(), "a cut write was never reported by the close");
            file.open = false;
        }
    }
    sys = kSystemCalls;
    for (int f = 0; f < 2; ++f) {
        if (!files[f].exists) continue;
        std::string on = ReadWhole(directory, kNames[f]);
        if (std::getenv("FUZZ_TRACE") != nullptr)
            std::fprintf(stderr, "file %d holds %zu bytes, the model %zu; disk end %lld\n", f, on.size(),
                         files[f].bytes.size(), static_cast<long long>(faults.diskEnd));
        Check(on.size() == files[f].bytes.size() &&
                  (on.empty() || std::memcmp(on.data(), files[f].bytes.data(), on.size()) == 0),
              "a file holds other bytes than written");
    }
    return 0;
}
