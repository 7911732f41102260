// TestPlatform.cpp - the in-memory platform that tests run the program on.
#include "platform/test/TestPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace subjsort::test {

namespace {
// Thrown by LeaveGuarded, caught by RunGuarded: the host's non-local exit.
struct LeaveSignal {};
}  // namespace

// Runs the program's platform calls against plain memory. Output calls record what they were given
// in fields that a test reads back, input comes from the scripted keystrokes, and file requests go
// on to `fs`. Many calls pass through At, where the test's onMoment hook may change the state in
// mid-run. Rows and columns count from 1 in the calls but from 0 in `screen`, hence the "- 1" at
// each access.
TestPlatform::TestPlatform(int columns, int rows)
    : screen(rows, std::vector<Cell>(columns)), columns_(columns), rows_(rows) {}

TestPlatform::~TestPlatform() {
    // blocks_ owns whatever the program has not given back, so a run that ends early leaks
    // nothing.
    for (auto& [block, bytes] : blocks_) std::free(block);
}

void TestPlatform::At(Moment moment) {
    // Calling an empty std::function would throw, so a test without a hook is skipped here.
    if (onMoment) onMoment(*this, moment);
}

std::string TestPlatform::Row(int row) const {
    std::string text;
    for (const Cell& cell : screen[row - 1]) text += static_cast<char>(cell.character);
    return text;
}

std::string TestPlatform::RowText(int row) const {
    std::string text = Row(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::uint8_t TestPlatform::AttributeAt(int row, int column) const {
    return screen[row - 1][column - 1].attribute;
}

// True means that the body returned, false that LeaveGuarded unwound it, running the destructors
// on the way. Any other exception passes through to the caller.
bool TestPlatform::RunGuarded(Body body, void* context) {
    try {
        body(context);
        return true;
    } catch (const LeaveSignal&) {
        return false;
    }
}

// Must run inside a RunGuarded body; if nothing catches the signal, the process terminates.
void TestPlatform::LeaveGuarded() { throw LeaveSignal{}; }

void TestPlatform::PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    screen[row - 1][column - 1] = Cell{character, attribute};
    // Called after the cell is stored, so the hook already sees it on the screen.
    At(Moment::PutCell);
}

void TestPlatform::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    // Goes from the top down so that each row is copied before it is overwritten. With top 2 and
    // bottom 4, row 2 takes row 3, row 3 takes row 4, and row 4 is then blanked. The 0-based
    // screen[row] is the row below.
    for (int row = top; row < bottom; ++row)
        for (int column = left; column <= right; ++column)
            screen[row - 1][column - 1] = screen[row][column - 1];
    for (int column = left; column <= right; ++column)
        screen[bottom - 1][column - 1] = Cell{' ', attribute};
}

void TestPlatform::SetCursor(int row, int column) {
    cursorRow = row;
    cursorColumn = column;
}

void TestPlatform::RestoreDisplay() {
    cursorHidden = false;
    displayRestored = true;
}

bool TestPlatform::TakeKeystroke() {
    // Comes before the test for an empty script, so a keystroke that the hook adds is taken by
    // this same call.
    At(Moment::TakeKeystroke);
    if (keystrokes.empty()) return false;
    keystrokes.pop_front();
    ++keysTaken;
    return true;
}

void TestPlatform::WaitForKeystroke() {
    At(Moment::WaitKey);
    // A scripted keyboard that never gives the key the program waits for
    // would hang the test: stop loudly instead.
    if (keystrokes.empty() && keyboardPresent && ++idleWaits > 1000) {
        // Reached on the 1001st idle wait. The count adds up over the run and is not reset when a
        // key arrives.
        std::fputs("test keyboard: the program waits for a key the script never gives\n", stderr);
        std::abort();
    }
}

void TestPlatform::WaitForTickAfter(std::uint32_t tick) {
    At(Moment::WaitTick);
    // Time moves only if the clock still shows `tick`: at 1000, waiting for the tick after 1000
    // gives 1001. If the hook has already moved the clock, it is left alone.
    if (ticks == tick) ++ticks;
}

// Adding 31 rounds up to whole ticks: 40 periods and a pause of 20 give 91 / 32 = 2, so a tone
// begun at tick 1000 sounds during 1000 and 1001. A new tone replaces the end time of the one
// before.
void TestPlatform::PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) {
    tones.push_back(Tone{divisor, periods, pausePeriods});
    // 32 fast periods make one tick.
    toneEndsAt = ticks + (periods + pausePeriods + 31) / 32;
    speakerSilenced = false;
    At(Moment::PlayTone);
}

bool TestPlatform::TonePlaying() { return ticks < toneEndsAt; }

void* TestPlatform::TakeMemory(std::uint32_t bytes) {
    // An exact fit is granted: with a budget of 100 and 60 in use, 40 bytes succeed and 41 are
    // refused.
    if (bytes > memoryBudget - memoryInUse || bytes > memoryBudget) {
        ++memoryRefusals;
        return nullptr;
    }
    // Exactly `bytes`, so that a sanitizer sees any overrun of a block.
    void* block = nullptr;
    // A request for 0 bytes still allocates 1, giving it an address of its own as a key in
    // blocks_, but is recorded as 0. A failure here is not counted in memoryRefusals.
    if (posix_memalign(&block, 16, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    blocks_[block] = bytes;
    memoryInUse += bytes;
    return block;
}

void TestPlatform::GiveMemory(void* block, std::uint32_t bytes) {
    auto found = blocks_.find(block);
    // The size must equal the one taken. Giving a block back twice also stops here, as its entry
    // is already gone.
    if (found == blocks_.end() || found->second != bytes) std::abort();   // a core bug
    memoryInUse -= bytes;
    blocks_.erase(found);
    std::free(block);
}

// Only checks the range; the memory itself is not touched.
void TestPlatform::PrepareMemory(void* start, std::uint32_t bytes) {
    // The bytes must lie inside one block that is taken.
    auto found = blocks_.upper_bound(start);
    // upper_bound finds the first block that starts after `start`, so the candidate is the one
    // before it, and at begin() there is none.
    if (found == blocks_.begin()) std::abort();   // a core bug
    --found;
    auto at = reinterpret_cast<std::uintptr_t>(start);
    auto block = reinterpret_cast<std::uintptr_t>(found->first);
    // For a block of 100 bytes at 1000, a start of 1040 allows up to 60 bytes; 61 would pass its
    // end.
    if (at + bytes > block + found->second) std::abort();   // a core bug
}

FileReply TestPlatform::Open(ByteSpan name, OpenMode mode, FileHandle* handle) {
    // The hook acts before the file system sees the request, here and in the requests below, so it
    // can still change `fs` for it.
    At(Moment::FileRequest);
    return fs.Open(name, mode, handle);
}
FileReply TestPlatform::Create(ByteSpan name, FileHandle* handle) {
    At(Moment::FileRequest);
    return fs.Create(name, handle);
}
FileReply TestPlatform::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    At(Moment::FileRequest);
    return fs.Read(handle, buffer, count, got);
}
FileReply TestPlatform::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    At(Moment::FileRequest);
    return fs.Write(handle, data, count, tag);
}
FileReply TestPlatform::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    At(Moment::FileRequest);
    return fs.Seek(handle, offset, from, position);
}
FileReply TestPlatform::Length(FileHandle handle, FileOffset* length) {
    At(Moment::FileRequest);
    return fs.Length(handle, length);
}
FileReply TestPlatform::Close(FileHandle handle) {
    At(Moment::FileRequest);
    return fs.Close(handle);
}

}  // namespace subjsort::test
