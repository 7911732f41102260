// Files.h - the host's file services over POSIX descriptors.
//
// Files are looked up by name in one directory (the current one unless a
// test says otherwise). Regular files are read ahead in a window (a large
// read goes straight into the caller's buffer) and their writes gathered in
// a buffer, with each gathered request's end and tag remembered, so that a
// write cut short is still charged to the request that was cut. Every failure is reported
// as the DOS condition it corresponds to.
//
// The frequent requests (a read that the window holds, a positioning from the
// start, a copied write that fits) are answered here, inline, from the few
// fields of a handle kept for them; every other request takes the long way in
// Files.cpp. (bench/TRICKS.md: P01.)
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "services/port/Platform.h"

namespace subjsort {

// What a failed system call was doing: an I/O error is a read fault on the
// way in and a write fault on the way out.
enum class FileDirection : std::uint8_t { Reading, Writing };

// The DOS condition that a POSIX error number stands for.
FileFailure FailureOfErrno(int error, FileDirection direction);

class PosixFiles {
    struct Hot;

public:
    // Ignores SIGXFSZ: a file-size limit then cuts a write short instead of
    // killing the program.
    PosixFiles();
    // Closes whatever is still open, gathered writes written first.
    ~PosixFiles();
    PosixFiles(const PosixFiles&) = delete;
    PosixFiles& operator=(const PosixFiles&) = delete;

    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle);
    FileReply Create(ByteSpan name, FileHandle* handle);

    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
        // Bytes that the window holds: one copy. (There is no window while
        // writes are gathered, nor on a handle that cannot read.) The count
        // is widened once, for either way.
        std::size_t wanted = count;
        Hot* file = Quick(handle);
        if (file != nullptr) {
            auto ahead = static_cast<std::uint64_t>(file->position - file->windowStart);
            if (ahead < file->windowLength && wanted <= file->windowLength - ahead) {
                const std::uint8_t* from = file->windowData + ahead;
                file->position += count;
                *got = count;
                return CopiedAnswer(buffer, from, wanted);
            }
        }
        return ReadFile(handle, buffer, wanted, got);
    }

    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
        std::size_t size = count;
        Hot* file = Quick(handle);
        if (file != nullptr && Fits(*file, size)) return Gather(*file, data, size, tag);
        return Put(handle, data, size, tag);
    }

    // A line's text and its CR LF: gathered in one step where both fit, each
    // remembered as its own request; otherwise the two writes.
    // (bench/TRICKS.md: P11.)
    FileReply WriteLine(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t textTag,
                        std::uint16_t endTag) {
        std::size_t size = count;
        Hot* file = Quick(handle);
        if (file != nullptr && size > 0 && Fits(*file, size + 2) && file->requestFill + 1 < file->requestLimit)
            return GatherLine(*file, data, size, textTag, endTag);
        if (count > 0) {
            FileReply text = Write(handle, data, count, textTag);
            if (!text.ok()) return text;
        }
        static constexpr std::uint8_t kLineEnd[2] = {13, 10};
        return Write(handle, kLineEnd, sizeof kLineEnd, endTag);
    }

    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
        // A regular file's pointer set from the start, with no write
        // waiting: no system call.
        if (from == SeekFrom::Start && offset >= 0) {
            Hot* file = Quick(handle);
            if (file != nullptr && file->pending == 0) {
                file->position = offset;
                *position = offset;
                return Answered();
            }
        }
        return SeekFile(handle, offset, from, position);
    }

    // A positioning from the start and a read there. Bytes that the window
    // holds: one copy; otherwise the Seek and the Read.
    FileReply ReadAt(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count, std::uint16_t* got) {
        std::size_t wanted = count;
        Hot* file = Quick(handle);
        if (file != nullptr && offset >= 0) {
            auto ahead = static_cast<std::uint64_t>(offset - file->windowStart);
            if (ahead < file->windowLength && wanted <= file->windowLength - ahead) {
                file->position = offset + static_cast<FileOffset>(count);
                *got = count;
                return CopiedAnswer(buffer, file->windowData + ahead, wanted);
            }
        }
        return SeekAndRead(handle, offset, buffer, count, got);
    }

    // The bytes from `offset` on that the window holds, filled there first
    // when it holds none; nothing is lent by a device or where the memory for
    // a window cannot be had. (bench/TRICKS.md: P10.)
    FileReply Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got);
    FileReply Length(FileHandle handle, FileOffset* length);
    FileReply Close(FileHandle handle);

    // The directory that names are looked up in: a descriptor, or the
    // current directory (the default). Tests point it at a temporary one.
    int directory;
    // The read-ahead window and the write gather buffer of each regular
    // file, and the most write requests gathered at once. A handle takes
    // the gather settings up when nothing is gathered on it.
    std::uint32_t windowBytes = 256u * 1024;
    std::uint32_t gatherBytes = 1024u * 1024;
    std::uint32_t gatherRequests = 4096;
    // A read of this many bytes or more that the window does not hold goes
    // straight into the caller's buffer.
    std::uint32_t directBytes = 16u * 1024;
    // System calls made on files so far (opens, reads, writes and the rest).
    std::uint64_t systemCalls = 0;

private:
    // Where one gathered request ends in the gathered bytes, and its tag.
    struct Request {
        std::uint32_t end;
        std::uint16_t tag;
    };
    // What the inline requests read and change of a handle.
    struct Hot {
        // The file pointer of a regular file; the descriptor's own offset is
        // not used for them (every transfer names its offset).
        FileOffset position = 0;
        // Read ahead: windowLength bytes of the file from windowStart on, at
        // windowData. Empty whenever writes are gathered.
        FileOffset windowStart = 0;
        const std::uint8_t* windowData = nullptr;
        std::uint32_t windowLength = 0;
        // Bytes gathered.
        std::uint32_t pending = 0;
        // A copied write goes to gatherFill and its request to requestFill,
        // as long as it fits below the limits; at a limit the next write
        // takes the long way, which sends what is gathered first where it
        // must and sets the limits anew. Both limits stand at the fill
        // points while nothing may be gathered this way.
        std::uint8_t* gatherFill = nullptr;
        std::uint8_t* gatherLimit = nullptr;
        Request* requestFill = nullptr;
        Request* requestLimit = nullptr;
    };
    struct Handle;

    // Regular files with a slot below this are found by the inline
    // requests; devices always take the long way.
    static constexpr std::uint32_t kQuickSlots = 16;

    // The answer of a request that went well. The compiler builds an answer
    // made field by field on the stack, a piece at a time, and then reads it
    // back whole, which stalls every return until the pieces have landed;
    // made from a zero word that it cannot see through, it stays in a
    // register. Not inlined, so that the requests end in a jump to it or to
    // their long way, which pass the answer on as it came: an answer that may
    // come from either is taken apart and put together again otherwise.
    // (bench/TRICKS.md: P02.)
    [[gnu::noinline]] static FileReply Answered() { return Zero(); }
    // As Answered, after copying `count` bytes: the requests that copy need
    // no frame of their own around the copy.
    [[gnu::noinline]] static FileReply CopiedAnswer(void* to, const void* from, std::size_t count) {
        std::memcpy(to, from, count);
        return Zero();
    }
    static FileReply Zero() {
        std::uint32_t bits = 0;
        asm("" : "+r"(bits));
        FileReply reply;
        std::memcpy(static_cast<void*>(&reply), &bits, sizeof bits);
        reply.tag = 0;
        return reply;
    }

    Hot* Quick(FileHandle handle) const {
        auto slot = static_cast<std::uint32_t>(handle) - static_cast<std::uint32_t>(kFirstHandle);
        return slot < kQuickSlots ? quick_[slot] : nullptr;
    }

    static bool Fits(const Hot& file, std::size_t count) {
        // A count of 0 (setting the end) wraps round and never fits.
        return count - 1 < static_cast<std::size_t>(file.gatherLimit - file.gatherFill) &&
               file.requestFill < file.requestLimit;
    }

    static FileReply Gather(Hot& file, const void* data, std::size_t count, std::uint16_t tag) {
        // Everything is read before anything is stored, and the copy comes
        // last, so that nothing is read twice.
        std::uint8_t* at = file.gatherFill;
        Request* request = file.requestFill;
        auto pending = static_cast<std::uint32_t>(file.pending + count);
        FileOffset position = file.position + static_cast<FileOffset>(count);
        file.gatherFill = at + count;
        file.requestFill = request + 1;
        file.pending = pending;
        file.position = position;
        file.windowLength = 0;   // what was read ahead may be overwritten
        request->end = pending;
        request->tag = tag;
        return CopiedAnswer(at, data, count);
    }

    // As Gather, for a line's text (`count` bytes, at least one) and then
    // its CR LF, as two requests.
    static FileReply GatherLine(Hot& file, const void* data, std::size_t count, std::uint16_t textTag,
                                std::uint16_t endTag) {
        std::uint8_t* at = file.gatherFill;
        Request* request = file.requestFill;
        auto pending = static_cast<std::uint32_t>(file.pending + count);
        FileOffset position = file.position + static_cast<FileOffset>(count + 2);
        file.gatherFill = at + count + 2;
        file.requestFill = request + 2;
        file.pending = pending + 2;
        file.position = position;
        file.windowLength = 0;   // what was read ahead may be overwritten
        request[0].end = pending;
        request[0].tag = textTag;
        request[1].end = pending + 2;
        request[1].tag = endTag;
        at[count] = 13;
        at[count + 1] = 10;
        return CopiedAnswer(at, data, count);
    }

    // DOS hands out handle 5 first: a handle is its slot's index plus this.
    static constexpr FileHandle kFirstHandle = 5;

    Handle* Find(FileHandle handle) const;
    FileReply Adopt(int descriptor, bool regular, bool reading, bool writing, FileHandle* handle);
    FileReply ReadFile(FileHandle handle, void* buffer, std::size_t count, std::uint16_t* got);
    FileReply SeekFile(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position);
    // The window's storage made to the settings (or taken from the spare);
    // false when the memory for it cannot be had.
    bool HaveWindow(Handle& file);
    // Fills the window from the page that holds the file pointer on; it is
    // left empty at the end of the file.
    FileReply FillWindow(Handle& file);
    FileReply SeekAndRead(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count, std::uint16_t* got);
    FileReply Put(FileHandle handle, const void* data, std::size_t size, std::uint16_t tag);
    FileReply Flush(Handle& file);
    // Writes what is gathered and then `count` bytes of `data` (none when
    // 0), charging a cut to the request it falls in.
    FileReply Drain(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag);
    FileReply WriteToDevice(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag);
    // Sets the limits of the inline writes from what is gathered.
    void SetLimits(Handle& file) const;

    Hot* quick_[kQuickSlots] = {};
    // DOS's handles run up to 255.
    static constexpr std::size_t kSlots = 255 - kFirstHandle;
    std::unique_ptr<Handle> handles_[kSlots];
    // The window of a closed handle, for the next one to read ahead in.
    std::unique_ptr<std::uint8_t[]> spareWindow_;
    std::uint32_t spareWindowSize_ = 0;
};

}  // namespace subjsort
