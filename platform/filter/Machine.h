// Machine.h - the platform the program runs on inside subjsort-file: its two files in memory.
//
// SUBJ.TXT is a buffer the command fills before the run, SUBJ.WRK one that
// the run fills; no other name is a file. The screen is a grid of cells that
// the command reads afterwards, there is no keyboard (nothing waits for a
// key), the clock advances only when the program waits for it (nothing
// sleeps), and free memory comes from the process's heap under the same
// budget as the POSIX host. Nothing here talks to a file system or a
// terminal, and no member lets an exception out into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/port/Platform.h"
#include "platform/hosted/CellGrid.h"

namespace subjsort::filter {

// A run's SUBJ.WRK: bytes in one block that grows by doubling.
class WorkBuffer {
public:
    WorkBuffer() = default;
    ~WorkBuffer();
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    // Room for `bytes` in all; false when the memory cannot be had.
    bool Reserve(std::size_t bytes);
    // Writes at `at` (at most the size), growing as needed; false (nothing
    // changed) when the memory cannot be had.
    bool Put(std::size_t at, const void* data, std::size_t count);
    // Ends the bytes at `size` (at most the size).
    void Cut(std::size_t size) { size_ = size; }
    void Clear() { size_ = 0; }

    std::uint8_t* Data() { return data_; }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class FilterPlatform final : public Platform {
public:
    // May throw std::bad_alloc (the screen's cells), and only here.
    FilterPlatform();
    ~FilterPlatform();
    FilterPlatform(const FilterPlatform&) = delete;
    FilterPlatform& operator=(const FilterPlatform&) = delete;

    // --- What the command sets up -----------------------------------------
    // SUBJ.TXT's bytes; they stay the caller's and must outlive the run.
    void SetInput(const std::uint8_t* bytes, std::size_t length) {
        input_ = bytes;
        inputLength_ = length;
    }
    WorkBuffer work;   // SUBJ.WRK (absent until the program creates it)

    // --- What it reads back ------------------------------------------------
    bool WorkFileMade() const { return workMade_; }
    // The program's screen as text, every row that holds any, each ended by
    // LF, but the row that asks for a key: nothing waits for one here.
    std::string ScreenReport() const;
    // True when nothing below the banner holds text (a normal run).
    bool OnlyTheBanner() const { return screen_.HoldsOnlyFirstRow(); }
    // What the program wrote to standard output (a start-up refusal).
    std::string StandardOutput() const { return std::string(standardOutput_, standardOutputLength_); }
    // How many requests for memory were refused, the work file's growth among them.
    std::uint32_t MemoryRefusals() const { return memoryRefusals_; }

    // --- Platform ----------------------------------------------------------
    bool RunGuarded(Body body, void* context) override;
    [[noreturn]] void LeaveGuarded() override;
    std::uint16_t DosVersion() override;
    void WriteStandardOutput(const char* text, std::uint16_t length) override;
    int ScreenColumns() override;
    int ScreenRows() override;
    bool TwoColourGraphicsMode() override;
    bool GraphicsMode() override;
    void PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override;
    void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) override;
    void SetCursor(int row, int column) override;
    void SetBorder(std::uint8_t colour) override;
    void HideCursor() override;
    void RestoreDisplay() override;
    bool BreakPending() override;
    void ClearBreak() override;
    bool TakeKeystroke() override;
    void WaitForKeystroke() override;
    bool KeyboardPresent() override;
    std::uint32_t Ticks() override;
    void WaitForTickAfter(std::uint32_t tick) override;
    void PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) override;
    bool TonePlaying() override;
    void SilenceSpeaker() override;
    void* TakeMemory(std::uint32_t bytes) override;
    void GiveMemory(void* block, std::uint32_t bytes) override;
    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle) override;
    FileReply Create(ByteSpan name, FileHandle* handle) override;
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) override;
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override;
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) override;
    FileReply Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) override;
    FileReply Length(FileHandle handle, FileOffset* length) override;
    FileReply Close(FileHandle handle) override;

private:
    // The files: SUBJ.TXT and SUBJ.WRK, each open on at most one handle.
    enum FileId : std::uint8_t { kInput, kWork, kFiles };
    struct OpenFile {
        bool open = false;
        bool writing = false;
        FileOffset position = 0;
    };
    OpenFile* Opened(FileHandle handle, FileId* file);
    FileOffset SizeOf(FileId file) const;

    const std::uint8_t* input_ = nullptr;
    std::size_t inputLength_ = 0;
    bool workMade_ = false;
    OpenFile files_[kFiles];

    hosted::CellGrid screen_;
    char standardOutput_[256] = {};   // a start-up refusal is a few words
    std::size_t standardOutputLength_ = 0;
    std::uint32_t ticks_ = 0;

    // Every block taken and not given back, linked through a header in
    // front of it, so that what the program keeps to its end is freed.
    struct BlockHeader;
    BlockHeader* blocks_ = nullptr;
    std::size_t memoryInUse_ = 0;
    std::uint32_t memoryRefusals_ = 0;
};

}  // namespace subjsort::filter
