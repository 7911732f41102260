// host_test.cpp - the Windows host's own parts, run under Wine: keystrokes, error codes, files, memory, clock, no console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/port/DosCodes.h"
#include "platform/win32/Machine.h"
#include "platform/win32/SystemCalls.h"
#include "windows/temp_folder.h"

namespace subjsort {
namespace {

// --- Which input records are keystrokes ---------------------------------------------

INPUT_RECORD Key(bool down, WORD key, wchar_t character, DWORD modifiers = 0) {
    // Zeroing the record first leaves the fields that are not set below, such as the scan code, at
    // 0. EventType is what tells a reader that the Event union holds a KeyEvent.
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = modifiers;
    return record;
}

// One row of the keystroke table: `name` serves only to tell which row failed, and `keystroke` is
// the answer expected for the record.
struct RecordCase {
    const char* name;
    INPUT_RECORD record;
    bool keystroke;
};

// Each record goes to IsKeystroke on its own, so the answer can rest on nothing but the record:
// its event type, the up or down flag, the key code and the character. The focus and mouse records
// carry an event type and zeros.
TEST(WindowsKeystrokes, OnlyKeysThatAPcKeepsInItsTypeAhead) {
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    // The rows work by contrast. The two letter rows differ only in bKeyDown. F1, Up and Alt+X
    // have character 0 and count by their key code, while the row with key 0 counts by its
    // character. F12 is in and F13 is out. Alt+X counts although Alt alone does not.
    const RecordCase cases[] = {
        {"letter", Key(true, 'A', L'a'), true},
        {"letter released", Key(false, 'A', L'a'), false},
        {"Enter", Key(true, VK_RETURN, L'\r'), true},
        {"Esc", Key(true, VK_ESCAPE, 27), true},
        {"F1", Key(true, VK_F1, 0), true},
        {"F12", Key(true, VK_F12, 0), true},
        {"Up", Key(true, VK_UP, 0), true},
        {"Delete", Key(true, VK_DELETE, 0), true},
        {"keypad 5 without Num Lock", Key(true, VK_CLEAR, 0), true},
        {"Alt+X", Key(true, 'X', 0, LEFT_ALT_PRESSED), true},
        {"a character from no known key", Key(true, 0, L'\u00e9'), true},
        {"Shift alone", Key(true, VK_SHIFT, 0, SHIFT_PRESSED), false},
        {"Ctrl alone", Key(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED), false},
        {"Alt alone", Key(true, VK_MENU, 0, LEFT_ALT_PRESSED), false},
        {"right Shift alone", Key(true, VK_RSHIFT, 0), false},
        {"Caps Lock", Key(true, VK_CAPITAL, 0), false},
        {"Num Lock", Key(true, VK_NUMLOCK, 0), false},
        {"Scroll Lock", Key(true, VK_SCROLL, 0), false},
        {"Pause", Key(true, VK_PAUSE, 0), false},
        {"Windows key", Key(true, VK_LWIN, 0), false},
        {"F13", Key(true, VK_F13, 0), false},
        {"volume", Key(true, VK_VOLUME_UP, 0), false},
        {"focus change", focus, false},
        {"mouse", mouse, false},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const RecordCase& c : cases) EXPECT_EQ(IsKeystroke(c.record), c.keystroke) << c.name;
}

// --- Windows error codes as DOS conditions -------------------------------------------

struct CodeCase {
    // One row of the error table: the first two fields go in, the last three are the answer
    // expected. `code` and `device` are compared only when `shortWrite` is false.
    DWORD error;
    FileRequestKind kind;
    bool shortWrite;
    std::uint8_t code;
    bool device;
};

// The answer depends on the kind of request as well as on the number: 112 is a write cut short
// when writing, but access denied when creating, since a create has no bytes that could be cut.
TEST(WindowsErrorCodes, AnsweredAsDosConditions) {
    using K = FileRequestKind;
    const CodeCase cases[] = {
        {2, K::Other, false, dos::kFileNotFound, false},     // 1..88 are DOS's own
        {3, K::Create, false, dos::kPathNotFound, false},
        {5, K::Write, false, dos::kAccessDenied, false},
        {32, K::Other, false, dos::kSharingViolation, false},
        {80, K::Create, false, dos::kFileExists, false},
        {87, K::Other, false, 87, false},
        {19, K::Write, false, dos::kWriteProtected, true},   // 19..31: device conditions
        {21, K::Other, false, dos::kDriveNotReady, true},
        {31, K::Other, false, dos::kGeneralFailure, true},
        {14, K::Other, false, dos::kOutOfMemory, false},     // not enough storage
        {39, K::Write, true, 0, false},                      // disk full: a write cut short
        {112, K::Write, true, 0, false},
        {112, K::Create, false, dos::kAccessDenied, false},  // no room for the name
        {123, K::Other, false, dos::kPathNotFound, false},   // a name's syntax
        {123, K::Create, false, dos::kPathNotFound, false},
        {131, K::Other, false, dos::kOtherCode, false},      // a seek before the start
        {183, K::Create, false, dos::kFileExists, false},
        {1921, K::Other, false, dos::kPathNotFound, false},  // a link that loops
        {1455, K::Other, false, dos::kOutOfMemory, false},
        {995, K::Write, false, dos::kOtherCode, false},      // anything else
    };
    for (const CodeCase& c : cases) {
        WindowsFailure answer = FailureOfWindowsError(c.error, c.kind);
        SCOPED_TRACE("Windows error " + std::to_string(c.error) + " kind " + std::to_string(int(c.kind)));
        EXPECT_EQ(answer.shortWrite, c.shortWrite);
        // A short write has no DOS code to compare, so the 0 and false in those rows are fillers.
        if (c.shortWrite) continue;
        EXPECT_EQ(answer.failure.code, c.code);
        EXPECT_EQ(answer.failure.device, c.device);
    }
}

// --- Files in a folder of their own ---------------------------------------------------

ByteSpan Name(const char* text) {
    // The length leaves out the terminating zero and is narrowed to 16 bits, so a name has to stay
    // under 65536 characters to keep its true length.
    return ByteSpan{reinterpret_cast<const std::uint8_t*>(text), static_cast<std::uint16_t>(std::strlen(text))};
}

// Gives each test a WindowsFiles that works in a fresh folder, with Put and Get to prepare and
// inspect files without going through the class under test. Member order matters: `folder` is
// initialised from `scratch`, so `scratch` has to be declared first, and destruction runs in the
// reverse order.
class WindowsFilesTest : public ::testing::Test {
protected:
    void SetUp() override { files.directory = folder; }
    void Put(const wchar_t* name, const std::string& bytes) {
        // A failed ASSERT leaves only this helper, not the test that called it: the failure is
        // recorded and the test goes on. The name is appended to the folder with no separator
        // between, so the folder's path has to end in one.
        ASSERT_TRUE(test::WriteWholeFile(folder + name, bytes));
    }
    std::string Get(const wchar_t* name) { return test::ReadWholeFile(folder + name).value_or("<none>"); }

    test::TempFolder scratch{L"subjsort-files-"};
    const std::wstring folder = scratch.path;
    WindowsFiles files;   // closed before the folder is removed
};

// One row of the open table. The same file appears with several modes, because the answer depends
// on both.
struct OpenCase {
    const char* name;
    OpenMode mode;
    std::uint8_t code;   // 0: opened
};

// Every refusal here has to be a DOS code with the device flag clear. A missing file in the folder
// is "file not found", while a name with a separator, a drive or a character not allowed is "path
// not found".
TEST_F(WindowsFilesTest, OpensRefuseWhatDosWouldRefuse) {
    Put(L"PLAIN.TXT", "x");
    Put(L"LOCKED.WRK", "keep");
    ASSERT_TRUE(SetFileAttributesW((folder + L"LOCKED.WRK").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW((folder + L"FOLDER").c_str(), nullptr));
    const OpenCase cases[] = {
        {"PLAIN.TXT", OpenMode::ReadWrite, 0},
        {"plain.txt", OpenMode::ReadOnly, 0},                     // names are not case-sensitive
        {"LOCKED.WRK", OpenMode::ReadOnly, 0},
        {"LOCKED.WRK", OpenMode::WriteOnly, dos::kAccessDenied},  // the attribute, for everyone
        {"LOCKED.WRK", OpenMode::ReadWrite, dos::kAccessDenied},
        {"FOLDER", OpenMode::ReadOnly, dos::kAccessDenied},
        {"FOLDER", OpenMode::WriteOnly, dos::kAccessDenied},
        {"MISSING.TXT", OpenMode::ReadOnly, dos::kFileNotFound},
        {"SUB\\PLAIN.TXT", OpenMode::ReadOnly, dos::kPathNotFound},   // only the one folder
        {"SUB/PLAIN.TXT", OpenMode::ReadOnly, dos::kPathNotFound},
        {"C:PLAIN.TXT", OpenMode::ReadOnly, dos::kPathNotFound},
        {"WHAT?.TXT", OpenMode::ReadOnly, dos::kPathNotFound},       // a name's syntax
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no successful open may leave, so the check for 5 or more also proves
        // that Open filled it in. DOS gives 0 to 4 to the standard devices, so a program's own
        // files begin at 5.
        FileHandle handle = -1;
        FileReply reply = files.Open(Name(c.name), c.mode, &handle);
        if (c.code == 0) {
            ASSERT_TRUE(reply.ok()) << int(reply.failure.code);
            EXPECT_GE(handle, 5);
            EXPECT_TRUE(files.Close(handle).ok());
        } else {
            EXPECT_EQ(reply.kind, FileReply::Failed);
            EXPECT_EQ(reply.failure.code, c.code);
            EXPECT_FALSE(reply.failure.device);
        }
    }
    // The refused opens for writing must not have emptied the read-only file on their way to the
    // refusal.
    EXPECT_EQ(Get(L"LOCKED.WRK"), "keep");
}

TEST_F(WindowsFilesTest, CreateMakesAnEmptyFileOrEmptiesTheOneThere) {
    // A file already there, as another program may make it between a
    // refused open and the create: emptied and opened.
    Put(L"THERE.WRK", "made meanwhile");
    FileHandle handle = -1;
    ASSERT_TRUE(files.Create(Name("THERE.WRK"), &handle).ok());
    // Three bytes over the fourteen of "made meanwhile" show whether the file was emptied: without
    // that, the result would be "newe meanwhile".
    ASSERT_TRUE(files.Write(handle, "new", 3, 1).ok());
    EXPECT_TRUE(files.Close(handle).ok());
    EXPECT_EQ(Get(L"THERE.WRK"), "new");
    // Read-only or a directory: refused, nothing changed.
    Put(L"KEPT.WRK", "kept");
    SetFileAttributesW((folder + L"KEPT.WRK").c_str(), FILE_ATTRIBUTE_READONLY);
    FileReply reply = files.Create(Name("KEPT.WRK"), &handle);
    EXPECT_EQ(reply.kind, FileReply::Failed);
    EXPECT_EQ(reply.failure.code, dos::kAccessDenied);
    EXPECT_EQ(Get(L"KEPT.WRK"), "kept");
    SetFileAttributesW((folder + L"KEPT.WRK").c_str(), FILE_ATTRIBUTE_NORMAL);
    CreateDirectoryW((folder + L"ROOM").c_str(), nullptr);
    // A directory of that name gets the same answer as a read-only file, so a caller needs only
    // one case for "cannot be created".
    reply = files.Create(Name("ROOM"), &handle);
    EXPECT_EQ(reply.kind, FileReply::Failed);
    EXPECT_EQ(reply.failure.code, dos::kAccessDenied);
    RemoveDirectoryW((folder + L"ROOM").c_str());
    ASSERT_TRUE(files.Create(Name("NEW.WRK"), &handle).ok());
    // Starts at -1 so that the 0 expected below can only come from Length.
    FileOffset length = -1;
    ASSERT_TRUE(files.Length(handle, &length).ok());
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(files.Close(handle).ok());
    // Also fails if the file is missing: GetFileAttributesW then returns a value with all bits
    // set, the read-only bit among them.
    EXPECT_EQ(GetFileAttributesW((folder + L"NEW.WRK").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// Reads of every size, from places inside and across the read-ahead window
// and past the end, give the file's bytes.
TEST_F(WindowsFilesTest, ReadsGiveTheFilesBytesWhereverTheyStart) {
    // Longer than 65535, the most a 16-bit count can ask for, so even the largest read can end
    // before the end of the file.
    std::string bytes(200000, '\0');
    // The i * 7 part alone would repeat every 256 bytes, and a read from the wrong window could
    // still match. Adding i / 251 shifts the pattern: byte 0 is 0, byte 256 is 1 and byte 4096 is
    // 16.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    Put(L"DATA.TXT", bytes);
    // A small window lets short reads cross its edges.
    files.windowBytes = 4096;
    FileHandle handle = -1;
    ASSERT_TRUE(files.Open(Name("DATA.TXT"), OpenMode::ReadOnly, &handle).ok());
    struct Piece {
        FileOffset at;   // -1: where the last read ended
        std::uint16_t count;
    };
    // The third read runs from 101 to 4101, over the first 4096 bytes, and the one at 4090 crosses
    // there again after a seek back. 20000 and 65535 are larger than the window. At 199990 only 10
    // of the 100 bytes exist, and the last two reads start at the end and past it.
    const Piece pieces[] = {{0, 1},     {-1, 100},  {-1, 4000}, {-1, 10},   {5000, 3000}, {-1, 20000},
                            {4090, 12}, {100, 1},   {-1, 65535}, {199990, 100}, {200000, 10}, {300000, 5}};
    // The test's own copy of the file pointer: set by each seek, moved on by what each read
    // returned.
    FileOffset position = 0;
    for (const Piece& piece : pieces) {
        SCOPED_TRACE("at " + std::to_string(piece.at) + " count " + std::to_string(piece.count));
        if (piece.at >= 0) {
            FileOffset reached = -1;
            ASSERT_TRUE(files.Seek(handle, piece.at, SeekFrom::Start, &reached).ok());
            EXPECT_EQ(reached, piece.at);
            position = piece.at;
        }
        std::vector<std::uint8_t> buffer(piece.count);
        std::uint16_t got = 0;
        ASSERT_TRUE(files.Read(handle, buffer.data(), piece.count, &got).ok());
        // At or past the end the right answer is a successful read of 0 bytes. Testing that first
        // also keeps the unsigned subtraction from wrapping: at 300000, 200000 - 300000 would
        // become a huge count.
        std::size_t expected = position >= FileOffset(bytes.size())
                                   ? 0
                                   : std::min<std::size_t>(piece.count, bytes.size() - std::size_t(position));
        ASSERT_EQ(got, expected);
        // With nothing expected the comparison starts at the beginning of the data, since position
        // 300000 would form a pointer outside the string.
        EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + (expected > 0 ? position : 0), got), 0);
        position += got;
    }
    FileOffset at = -1;
    // Moving by 0 from the current place just reports the pointer. It is still at 300000, so a
    // seek past the end is kept and an empty read does not pull it back.
    ASSERT_TRUE(files.Seek(handle, 0, SeekFrom::Current, &at).ok());
    EXPECT_EQ(at, 300000);
    ASSERT_TRUE(files.Seek(handle, -10, SeekFrom::End, &at).ok());
    EXPECT_EQ(at, 199990);
    // A place before the start is refused, unlike a place past the end.
    FileReply before = files.Seek(handle, -1, SeekFrom::Start, &at);
    EXPECT_EQ(before.kind, FileReply::Failed);
    EXPECT_EQ(before.failure.code, dos::kOtherCode);
    EXPECT_TRUE(files.Close(handle).ok());
}

// Gathered writes reach the file in order; a write of 0 bytes sets the end
// at the file pointer; a read after writes sees them.
TEST_F(WindowsFilesTest, GatheredWritesAndTheEndOfFile) {
    // The loop writes 729 bytes in all, more than eleven times this size, so the gathered bytes
    // must be passed on many times before the close.
    files.gatherBytes = 64;
    FileHandle handle = -1;
    ASSERT_TRUE(files.Create(Name("OUT.WRK"), &handle).ok());
    std::string expected;
    for (int line = 0; line < 50; ++line) {
        std::string text = "line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 13), '.');
        // Text and line end are separate requests with different tags, so neighbouring bytes in
        // the gathered data belong to different requests.
        ASSERT_TRUE(files.Write(handle, text.data(), static_cast<std::uint16_t>(text.size()), 1164).ok());
        ASSERT_TRUE(files.Write(handle, "\r\n", 2, 1168).ok());
        expected += text + "\r\n";
    }
    FileOffset length = -1;
    // Asked before the close, so the length has to count bytes that were accepted but may still be
    // waiting to be written.
    ASSERT_TRUE(files.Length(handle, &length).ok());
    EXPECT_EQ(length, FileOffset(expected.size()));
    FileOffset at = -1;
    ASSERT_TRUE(files.Seek(handle, 10, SeekFrom::Start, &at).ok());
    // Replaces bytes 10 and 11 and leaves the pointer at 12, where the read below must begin.
    ASSERT_TRUE(files.Write(handle, "XY", 2, 1164).ok());
    char back[4] = {};
    std::uint16_t got = 0;
    ASSERT_TRUE(files.Read(handle, back, 4, &got).ok());
    ASSERT_EQ(got, 4);
    // `expected` does not have the XY yet, which makes no difference here: bytes 12 to 15 lie
    // after the change.
    EXPECT_EQ(std::string(back, 4), expected.substr(12, 4));
    ASSERT_TRUE(files.Seek(handle, 20, SeekFrom::Start, &at).ok());
    // Cuts the file from 729 bytes to 20. With a count of 0 there is no data to point at, hence
    // the null pointer.
    ASSERT_TRUE(files.Write(handle, nullptr, 0, 1086).ok());
    ASSERT_TRUE(files.Close(handle).ok());
    expected.replace(10, 2, "XY");
    EXPECT_EQ(Get(L"OUT.WRK"), expected.substr(0, 20));
}

// Covers handles that were never opened, a negative one, and one already closed. All get the
// invalid handle code, while writing to a file opened for reading is access denied.
TEST_F(WindowsFilesTest, HandlesThatAreNotOpenAreRefused) {
    char byte = 0;
    std::uint16_t got = 0;
    FileOffset at = 0;
    EXPECT_EQ(files.Read(5, &byte, 1, &got).failure.code, dos::kInvalidHandle);
    EXPECT_EQ(files.Write(42, &byte, 1, 1164).failure.code, dos::kInvalidHandle);
    // A refused write still carries its caller's tag, so the failure can be traced to the request
    // that made it.
    EXPECT_EQ(files.Write(42, &byte, 1, 1164).tag, 1164);
    EXPECT_EQ(files.Seek(-1, 0, SeekFrom::Start, &at).failure.code, dos::kInvalidHandle);
    EXPECT_EQ(files.Close(5).failure.code, dos::kInvalidHandle);
    Put(L"IN.TXT", "abc");
    FileHandle handle = -1;
    ASSERT_TRUE(files.Open(Name("IN.TXT"), OpenMode::ReadOnly, &handle).ok());
    // The refusal comes from Write itself; it is not put off to the close, although writes are
    // otherwise gathered.
    EXPECT_EQ(files.Write(handle, "x", 1, 1164).failure.code, dos::kAccessDenied);
    ASSERT_TRUE(files.Close(handle).ok());
    EXPECT_EQ(files.Close(handle).failure.code, dos::kInvalidHandle);
    EXPECT_EQ(Get(L"IN.TXT"), "abc");
}

// --- Files whose system calls meet a fault ---------------------------------------------

// What the replaced calls do.
struct Condition {
    DWORD writeError = 0;       // every write fails with this
    DWORD readError = 0;        // every read fails with this
    DWORD createError = 0;      // every create or open fails with this
    bool full = false;          // writes take `room` bytes in all, then fail with ERROR_DISK_FULL
    std::uint32_t room = 0;
    bool takesLess = false;     // reads and writes take half of what they are asked, at least 1
};
// The replacements must have exactly the signatures of the Windows calls and so have no parameter
// for test state; they read it from here. It outlives each test, which is why SetUp resets it.
Condition condition;

// The conditions apply in order: a fixed error first, then the limit of a full disk, then halving.
// What is left goes to kSystemCalls and not to `sys`, since `sys` holds this very function and the
// call would never end.
BOOL WINAPI FaultyWrite(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED place) {
    if (condition.writeError != 0) {
        SetLastError(condition.writeError);
        return FALSE;
    }
    if (condition.full) {
        // A disk filling up takes two steps: the call that meets the limit succeeds with fewer
        // bytes, and only the next one fails. With room 9, a write of 30 bytes takes 9, and the
        // call for the other 21 gets ERROR_DISK_FULL.
        if (condition.room == 0) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        count = std::min<DWORD>(count, condition.room);
    }
    // The floor of 1 keeps a one-byte request moving; half of 1 would be 0, and a caller repeating
    // the rest would get nowhere.
    if (condition.takesLess) count = std::max<DWORD>(1, count / 2);
    BOOL done = kSystemCalls.WriteFile(file, data, count, written, place);
    // Takes off what was really written, which may be less than asked. The count was limited to
    // `room` above, so this does not go below 0.
    if (done && condition.full) condition.room -= *written;
    return done;
}

BOOL WINAPI FaultyRead(HANDLE file, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED place) {
    if (condition.readError != 0) {
        SetLastError(condition.readError);
        return FALSE;
    }
    if (condition.takesLess) count = std::max<DWORD>(1, count / 2);
    return kSystemCalls.ReadFile(file, into, count, got, place);
}

HANDLE WINAPI FaultyCreate(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                           DWORD flags, HANDLE model) {
    if (condition.createError != 0) {
        SetLastError(condition.createError);
        // CreateFileW reports failure with this value, not with a null handle.
        return INVALID_HANDLE_VALUE;
    }
    return kSystemCalls.CreateFileW(path, access, share, security, how, flags, model);
}

// Puts the three faulty calls into the shared table `sys` for the length of one test. With a fresh
// Condition they pass everything through unchanged, so a test sets only the fault it wants, and
// may do so after its files are prepared.
class WindowsFilesFaults : public WindowsFilesTest {
protected:
    void SetUp() override {
        WindowsFilesTest::SetUp();
        condition = Condition{};
        // Copies the whole table first, so the calls not replaced below remain the real ones.
        sys = kSystemCalls;
        sys.WriteFile = FaultyWrite;
        sys.ReadFile = FaultyRead;
        sys.CreateFileW = FaultyCreate;
    }
    void TearDown() override {
        // The fixture's members are destroyed after TearDown, so `files` goes through the real
        // calls if it still has something to close then.
        sys = kSystemCalls;
        WindowsFilesTest::TearDown();
    }
    // Three gathered writes of ten bytes, tagged 100, 200 and 300, then the close.
    FileReply WriteThreeAndClose() {
        FileHandle handle = -1;
        if (!files.Create(Name("OUT.WRK"), &handle).ok()) return FileReply::Failure(255);
        const char* pieces[] = {"0123456789", "abcdefghij", "ABCDEFGHIJ"};
        for (int i = 0; i < 3; ++i) {
            // As writes are gathered, a fault may show up at a later write or only at the close.
            // The first reply that is not ok is the one handed back, and its tag tells which piece
            // it was charged to.
            FileReply reply = files.Write(handle, pieces[i], 10, static_cast<std::uint16_t>(100 * (i + 1)));
            if (!reply.ok()) return reply;
        }
        return files.Close(handle);
    }
};

// A full disk cuts the gathered writes short; the cut is charged to the
// request it falls in, and the file keeps exactly what fitted.
TEST_F(WindowsFilesFaults, DiskFullIsAShortWriteOfTheRequestCut) {
    struct Room {
        std::uint32_t room;
        std::uint16_t tag;   // 0: no cut
    };
    // The pieces cover bytes 0-9, 10-19 and 20-29. With room 9 the first piece is cut; with room
    // 10 it fits exactly, and the cut falls on the second piece with none of its bytes written,
    // hence tag 200. Room 30 holds everything.
    const Room cases[] = {{0, 100}, {9, 100}, {10, 200}, {19, 200}, {20, 300}, {29, 300}, {30, 0}, {100, 0}};
    const std::string all = "0123456789abcdefghijABCDEFGHIJ";
    for (const Room& c : cases) {
        SCOPED_TRACE("room " + std::to_string(c.room));
        // Set again for each case because FaultyWrite counts `room` down.
        condition.full = true;
        condition.room = c.room;
        FileReply reply = WriteThreeAndClose();
        if (c.tag == 0) {
            EXPECT_TRUE(reply.ok());
        } else {
            EXPECT_EQ(reply.kind, FileReply::ShortWrite);
            EXPECT_EQ(reply.tag, c.tag);
        }
        EXPECT_EQ(Get(L"OUT.WRK"), all.substr(0, std::min<std::size_t>(c.room, all.size())));
        // Each case starts with no file there, so the content compared can only come from its own
        // writes.
        DeleteFileW((folder + L"OUT.WRK").c_str());
    }
}

// Any other write failure is answered as its DOS condition, charged to the
// first request not written.
TEST_F(WindowsFilesFaults, WriteFailuresAreTheirDosConditions) {
    struct Failure {
        DWORD error;
        std::uint8_t code;
        bool device;
    };
    // The first three are conditions of the device and set the flag; the others are refusals by
    // the system and leave it clear. An error with no DOS counterpart here becomes kOtherCode.
    const Failure cases[] = {{ERROR_WRITE_FAULT, dos::kWriteFault, true},
                             {ERROR_NOT_READY, dos::kDriveNotReady, true},
                             {ERROR_WRITE_PROTECT, dos::kWriteProtected, true},
                             {ERROR_ACCESS_DENIED, dos::kAccessDenied, false},
                             {ERROR_LOCK_VIOLATION, dos::kLockViolation, false},
                             {ERROR_OPERATION_ABORTED, dos::kOtherCode, false}};
    for (const Failure& c : cases) {
        SCOPED_TRACE("Windows error " + std::to_string(c.error));
        condition.writeError = c.error;
        FileReply reply = WriteThreeAndClose();
        EXPECT_EQ(reply.kind, FileReply::Failed);
        EXPECT_EQ(reply.failure.code, c.code);
        EXPECT_EQ(reply.failure.device, c.device);
        // No write succeeds at all, so the first request not written is the first piece, whichever
        // call reported the failure.
        EXPECT_EQ(reply.tag, 100);
        DeleteFileW((folder + L"OUT.WRK").c_str());
    }
}

TEST_F(WindowsFilesFaults, ReadAndCreateFailuresAreTheirDosConditions) {
    Put(L"IN.TXT", "some bytes");
    FileHandle handle = -1;
    ASSERT_TRUE(files.Open(Name("IN.TXT"), OpenMode::ReadOnly, &handle).ok());
    char buffer[4];
    // Starts at 99 so that the 0 checked below must have been stored by the failing read.
    std::uint16_t got = 99;
    condition.readError = ERROR_READ_FAULT;
    FileReply read = files.Read(handle, buffer, 4, &got);
    EXPECT_EQ(read.kind, FileReply::Failed);
    EXPECT_EQ(read.failure.code, dos::kReadFault);
    EXPECT_TRUE(read.failure.device);
    EXPECT_EQ(got, 0);
    // The same handle is read again with another error: the second answer must come from a new
    // call, not from the first failure remembered.
    condition.readError = ERROR_CRC;
    read = files.Read(handle, buffer, 4, &got);
    EXPECT_EQ(read.failure.code, dos::kDataError);
    EXPECT_TRUE(read.failure.device);
    EXPECT_TRUE(files.Close(handle).ok());

    struct Failure {
        DWORD error;
        std::uint8_t code;
        bool device;
    };
    // These errors come from the create call itself. ERROR_DISK_FULL is a plain failure here,
    // whereas the same error on a write is answered as a short write.
    const Failure creates[] = {{ERROR_WRITE_PROTECT, dos::kWriteProtected, true},
                               {ERROR_DISK_FULL, dos::kAccessDenied, false},   // no room for the name
                               {ERROR_TOO_MANY_OPEN_FILES, dos::kTooManyOpenFiles, false},
                               {ERROR_SHARING_VIOLATION, dos::kSharingViolation, false}};
    for (const Failure& c : creates) {
        SCOPED_TRACE("Windows error " + std::to_string(c.error));
        condition.createError = c.error;
        FileReply reply = files.Create(Name("NEW.WRK"), &handle);
        EXPECT_EQ(reply.kind, FileReply::Failed);
        EXPECT_EQ(reply.failure.code, c.code);
        EXPECT_EQ(reply.failure.device, c.device);
    }
}

// Calls that take fewer bytes than asked are called again for the rest.
TEST_F(WindowsFilesFaults, CallsThatTakeLessAreCompleted) {
    condition.takesLess = true;
    std::string bytes;
    // 5000 bytes take many halved calls: if the whole rest is asked for each time, they give 2500,
    // 1250, 625, 312 and so on down to 1. The repeating alphabet shows a piece that was lost,
    // doubled or out of order.
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>('a' + i % 26);
    FileHandle handle = -1;
    ASSERT_TRUE(files.Create(Name("OUT.WRK"), &handle).ok());
    ASSERT_TRUE(files.Write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()), 1164).ok());
    ASSERT_TRUE(files.Close(handle).ok());
    ASSERT_TRUE(files.Open(Name("OUT.WRK"), OpenMode::ReadOnly, &handle).ok());
    std::string back(bytes.size(), '\0');
    std::uint16_t got = 0;
    // One Read has to return all 5000 bytes. A smaller count would look like the end of the file
    // to the caller, although the system had only answered with less.
    ASSERT_TRUE(files.Read(handle, back.data(), static_cast<std::uint16_t>(back.size()), &got).ok());
    EXPECT_EQ(got, bytes.size());
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(files.Close(handle).ok());
}

// --- Free memory --------------------------------------------------------------------------

TEST(WindowsMemoryTest, BlocksAreAlignedWritableAndWithinTheBudget) {
    // The budget is 1048576 bytes; the five blocks below take 104147 of them, before any rounding.
    WindowsMemory memory(1u << 20);
    std::vector<std::pair<std::uint8_t*, std::uint32_t>> blocks;
    // 1, 17 and 33 are not multiples of 16, so the block after such a size is aligned only if the
    // allocator rounds up.
    for (std::uint32_t bytes : {1u, 17u, 4096u, 100000u, 33u}) {
        auto* block = static_cast<std::uint8_t*>(memory.Take(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        // Touches every byte of the block, so memory that was handed out but cannot be written
        // would fault here.
        std::memset(block, 0xA5, bytes);
        blocks.emplace_back(block, bytes);
    }
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {   // no two overlap
        for (std::size_t j = i + 1; j < blocks.size(); ++j) {
            // Each block is a range that excludes its end, so two blocks may touch without
            // overlapping.
            bool apart = blocks[i].first + blocks[i].second <= blocks[j].first ||
                         blocks[j].first + blocks[j].second <= blocks[i].first;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
    // The whole budget is asked for while the five blocks are still held, so it cannot fit; the
    // answer is null.
    EXPECT_EQ(memory.Take(1u << 20), nullptr);   // more than is left
    // The size is given back along with the pointer. Block 3 is the one of 100000 bytes, and
    // asking for that size again must return the same address.
    memory.Give(blocks[3].first, blocks[3].second);
    EXPECT_EQ(memory.Take(100000), blocks[3].first);   // a block given back is used again
    EXPECT_EQ(memory.Take(0), nullptr);
}

// --- The platform with no console (as here, under a test runner) --------------------------

TEST(WindowsHeadless, NoConsoleMeansNoKeyboardAndAScreenInMemory) {
    WindowsPlatform platform;
    EXPECT_EQ(platform.ScreenColumns(), 80);
    EXPECT_EQ(platform.ScreenRows(), 25);
    EXPECT_FALSE(platform.KeyboardPresent());
    EXPECT_FALSE(platform.TakeKeystroke());
    // The test would hang here if the platform waited for a key that cannot come.
    platform.WaitForKeystroke();   // returns at once
    EXPECT_FALSE(platform.BreakPending());
    platform.PutCell(1, 1, 'A', 0x1F);
    // Row comes first, then column, both counted from 1. 0xDB is the full block of code page 437,
    // which TextRows gives as UTF-8, the three bytes E2 96 88.
    platform.PutCell(2, 3, 0xDB, 7);
    platform.PutCell(26, 1, 'Z', 7);   // off the screen: not there
    EXPECT_EQ(platform.screen.wanted.TextRows(), "A\n  \xE2\x96\x88\n");
    // Moves the whole 25 by 80 screen up one row: the A leaves at the top and the block comes up
    // to row 1. The blank row that comes in at the bottom does not appear in the text.
    platform.ScrollUp(1, 1, 25, 80, 7);
    EXPECT_EQ(platform.screen.wanted.TextRows(), "  \xE2\x96\x88\n");
}

TEST(WindowsClock, TicksMoveOnAndTonesLastTheirLength) {
    WindowsPlatform platform;
    std::uint32_t tick = platform.Ticks();
    platform.WaitForTickAfter(tick);
    std::uint32_t next = platform.Ticks();
    EXPECT_NE(next, tick);
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_LT(next - tick, 3u);   // the very next tick, give or take one for a slow wake
    // 800 Hz for 0.25 s, then a pause of about a tenth of a second.
    platform.PlayTone(1491, 146, 58);
    EXPECT_TRUE(platform.TonePlaying());
    // Ends the tone at once, its pause included, without waiting for the rest of the length.
    platform.SilenceSpeaker();
    EXPECT_FALSE(platform.TonePlaying());
    // At 146 units for 0.25 s, 2 units are 2 * 0.25 / 146 s, the 3.4 ms named here.
    platform.PlayTone(1491, 2, 0);   // about 3.4 ms
    std::uint32_t start = platform.Ticks();
    while (platform.TonePlaying()) platform.WaitForTickAfter(platform.Ticks());
    // The loop looks again only once per tick, so even a tone this short can seem to last until
    // the next tick. The bound leaves room for that and for one late wake.
    EXPECT_LT(platform.Ticks() - start, 3u);
}

}  // namespace
}  // namespace subjsort
