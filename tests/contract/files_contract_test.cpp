// files_contract_test.cpp - one table of file cases that every host must answer alike.
//
// Each row sets up the host's directory, may make the host meet a fault,
// runs a few file requests and says what each answers and what the files
// hold at the end. A host may find a write's fault only at a later request
// (it gathers writes); such a write is marked `orLater`, and its answer may
// then come, charged to its tag, from the next request instead.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "contract/ContractHost.h"
#include "services/port/DosCodes.h"

namespace subjsort::contract {

namespace {

// Drives the platform's file requests from a table and compares the answers, so that a host's
// behaviour is stated as data. Small builder functions turn each request into a Step that carries
// its arguments and the Expect its reply has to match; FileCases groups the steps into rows with a
// starting directory and the file contents wanted afterwards. The test body makes a host for one
// row, prepares its files, sets the fault and then plays the steps in order. Handles and one
// postponed write answer are the state that passes from step to step. The directory is compared
// last, once the steps have closed their files.
struct Expect {
    FileReply::Kind kind = FileReply::Done;
    // Two number spaces share this field: with `device` false it is an error code, with `device`
    // true a device condition. Matches therefore compares both, and equal numbers from different
    // spaces do not match.
    std::uint8_t code = 0;
    bool device = false;
    std::uint16_t tag = 0;

    // How much is compared depends on the kind. Done needs nothing more, a short write needs the
    // same tag, and a failure needs tag, code and `device` alike. Short(9) thus accepts a short
    // write charged to tag 9 whatever its failure fields hold, but not one charged to tag 8.
    bool Matches(const FileReply& reply) const {
        if (reply.kind != kind) return false;
        if (kind == FileReply::Done) return true;
        if (reply.tag != tag) return false;
        return kind == FileReply::ShortWrite || (reply.failure.code == code && reply.failure.device == device);
    }
};

// The code is a std::uint8_t, which a stream would print as a character; int{} makes it print as a
// number.
std::ostream& operator<<(std::ostream& out, const Expect& e) {
    if (e.kind == FileReply::Done) return out << "done";
    if (e.kind == FileReply::ShortWrite) return out << "short write, tag " << e.tag;
    return out << (e.device ? "device condition " : "code ") << int{e.code} << ", tag " << e.tag;
}

// Puts a reply into the form of an expectation, so that a failure message prints both sides
// through the same operator. It copies the failure fields even for replies whose kind makes them
// irrelevant; the operator leaves those out.
Expect Seen(const FileReply& r) { return Expect{r.kind, r.failure.code, r.failure.device, r.tag}; }

const Expect kDone{};
// The tag defaults to 0 for requests that carry none, such as Open, Read and Close. Matches
// compares it all the same, so a failed read has to answer with tag 0.
Expect Fails(std::uint8_t code, std::uint16_t tag = 0) { return Expect{FileReply::Failed, code, false, tag}; }
Expect Device(std::uint8_t condition, std::uint16_t tag = 0) { return Expect{FileReply::Failed, condition, true, tag}; }
Expect Short(std::uint16_t tag) { return Expect{FileReply::ShortWrite, 0, false, tag}; }

enum class Op { Open, Create, Read, Write, WriteKept, WriteLine, Seek, ReadAt, Lend, Length, Close };

// One flat record serves all the operations, and a field means what its operation makes of it. The
// builders below fill it by position, so a field added or moved here has to be followed in each of
// them.
struct Step {
    Op op;
    int slot = 0;                 // which of the row's handles
    std::string text;             // Open/Create: the name; Write: the bytes; Read: the bytes expected
    OpenMode mode = OpenMode::ReadOnly;
    std::uint16_t count = 0;      // Read, ReadAt: bytes asked
    FileOffset offset = 0;        // Seek, ReadAt
    SeekFrom from = SeekFrom::Start;
    std::uint16_t tag = 0;        // Write; WriteLine: the text's
    Expect expect;
    FileOffset value = 0;         // Seek: the position reached; Length: the length; WriteLine: the end's tag
    // Lets a plain success stand for now and carries `expect` forward to the following requests.
    // It makes sense only with an `expect` other than done, since an owed "done" would be matched
    // by the next successful request.
    bool orLater = false;
};

Step Open(int slot, std::string name, OpenMode mode, Expect expect = kDone) {
    return Step{Op::Open, slot, std::move(name), mode, 0, 0, SeekFrom::Start, 0, expect};
}
// The mode is a filler, as the Create request takes none. A created file has to allow reading as
// well as writing: one row creates, writes "abc", seeks to 0 and reads it back.
Step Create(int slot, std::string name, Expect expect = kDone) {
    return Step{Op::Create, slot, std::move(name), OpenMode::ReadWrite, 0, 0, SeekFrom::Start, 0, expect};
}
// `got` is the exact result, not a prefix. With 4 bytes left in the file, a request for 100 has to
// give those 4, and the next one has to succeed with none.
Step Read(int slot, std::uint16_t count, std::string got, Expect expect = kDone) {
    return Step{Op::Read, slot, std::move(got), OpenMode::ReadOnly, count, 0, SeekFrom::Start, 0, expect};
}
// The request also moves the handle's position to the end of what it read: in the table, ReadAt of
// 3 bytes at offset 5 is followed by a plain Read that has to start at offset 8.
Step ReadAt(int slot, FileOffset offset, std::uint16_t count, std::string got, Expect expect = kDone) {
    return Step{Op::ReadAt, slot, std::move(got), OpenMode::ReadOnly, count, offset, SeekFrom::Start, 0, expect};
}
// An empty `bytes` is a request of its own kind: it sets the file's end at the current position,
// cutting the file or extending it with zeros.
Step Write(int slot, std::string bytes, std::uint16_t tag, Expect expect = kDone, bool orLater = false) {
    return Step{Op::Write, slot, std::move(bytes), OpenMode::ReadOnly, 0, 0, SeekFrom::Start, tag, expect, 0, orLater};
}
Step WriteKept(int slot, std::string bytes, std::uint16_t tag, Expect expect = kDone, bool orLater = false) {
    return Step{Op::WriteKept, slot, std::move(bytes), OpenMode::ReadOnly, 0, 0, SeekFrom::Start, tag, expect, 0, orLater};
}
// A line's text, then CR LF, each its own request with its own tag.
Step WriteLine(int slot, std::string text, std::uint16_t textTag, std::uint16_t endTag, Expect expect = kDone,
               bool orLater = false) {
    // The end's tag travels in `value`, which a write has no other use for, and is narrowed to 16
    // bits again at the call. The two tags tell where a line was cut: with room for 7 bytes,
    // "abcdef" and the CR fit, the LF does not, and the short write is charged to the end's tag.
    return Step{Op::WriteLine, slot, std::move(text), OpenMode::ReadOnly, 0, 0, SeekFrom::Start, textTag, expect,
                endTag, orLater};
}
// `reached` counts from the start of the file whatever the origin: in a file of 10 bytes, -2 from
// the end reaches 8 and +4 from the end reaches 14, which is allowed. For a seek expected to fail
// it is not looked at, so the rows give 0.
Step Seek(int slot, FileOffset offset, SeekFrom from, FileOffset reached, Expect expect = kDone) {
    return Step{Op::Seek, slot, "", OpenMode::ReadOnly, 0, offset, from, 0, expect, reached};
}
// A host may lend nothing; what it lends is the file's bytes from the
// offset on, at least one where the file has any (`rest`: all of them).
Step Lend(int slot, FileOffset offset, std::string rest, Expect expect = kDone) {
    return Step{Op::Lend, slot, std::move(rest), OpenMode::ReadOnly, 0, offset, SeekFrom::Start, 0, expect};
}
Step Length(int slot, FileOffset length, Expect expect = kDone) {
    return Step{Op::Length, slot, "", OpenMode::ReadOnly, 0, 0, SeekFrom::Start, 0, expect, length};
}
// In the rows with an `orLater` write this is the last request, and so the last chance for a host
// that gathers writes to give the answer it owes.
Step Close(int slot, Expect expect = kDone) {
    return Step{Op::Close, slot, "", OpenMode::ReadOnly, 0, 0, SeekFrom::Start, 0, expect};
}

// Something present before the first step. `directory` takes precedence: the name is then made a
// directory, and `bytes` and `readOnly` are ignored.
struct Given {
    std::string name;
    std::string bytes;
    bool readOnly = false;
    bool directory = false;
};

struct FileCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    std::vector<Given> given;
    FileFault fault;
    // Counted over all writes together, line ends included. With room 4, the line "ab" and its CR
    // LF use it up, so the next line's text is cut at its first byte and the file ends as "ab",
    // CR, LF.
    std::uint32_t room;
    std::vector<Step> steps;
    // What the files hold at the end; nullopt: the file does not exist.
    std::vector<std::pair<std::string, std::optional<std::string>>> after;
};

// Repeats the alphabet, so bytes delivered from a wrong offset differ from those expected unless
// the shift is a multiple of 26.
std::string Bytes(std::size_t count, char first = 'a') {
    std::string bytes(count, ' ');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(first + i % 26);
    return bytes;
}

// Each digit is its own offset, so an expected text shows the position it was read from: "34"
// comes from offset 3.
const std::string kText = "0123456789";
const std::string kLong = Bytes(3000);

// A row lists, in order: name, files given, fault, room, steps, files afterwards. An empty last
// list checks nothing in the directory, whereas nullopt demands that the file be absent. Slots run
// from 0 to 3, and a step's text has to fit a 16-bit count.
std::vector<FileCase> FileCases() {
    using dos::kAccessDenied, dos::kFileNotFound, dos::kInvalidHandle, dos::kOtherCode,
        dos::kPathNotFound, dos::kReadFault, dos::kWriteFault, dos::kWriteProtected;
    const auto RO = OpenMode::ReadOnly, WO = OpenMode::WriteOnly, RW = OpenMode::ReadWrite;
    // Positions carry over from step to step, so the order within a row matters. A failed seek has
    // to leave the position alone: after a seek to 2 and two refused ones, the read still gives
    // "23". Expected contents with zero bytes need the explicit length, as in
    // std::string("ab\0\0\0z", 6); built from the literal alone, the string would end after "ab".
    return {
        // --- Opening and making files ---
        {"open_missing_file", {}, FileFault::None, 0, {Open(0, "SUBJ.TXT", RO, Fails(kFileNotFound))},
         {{"SUBJ.TXT", std::nullopt}}},
        {"open_name_with_a_path", {}, FileFault::None, 0, {Open(0, "A/SUBJ.TXT", RO, Fails(kPathNotFound))}, {}},
        {"open_directory", {{"SUBJ.TXT", "", false, true}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", RO, Fails(kAccessDenied))}, {}},
        {"open_read_only_file_for_writing", {{"SUBJ.TXT", kText, true}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", RW, Fails(kAccessDenied)), Open(0, "SUBJ.TXT", WO, Fails(kAccessDenied)),
          Open(0, "SUBJ.TXT", RO), Read(0, 4, "0123"), Close(0)},
         {{"SUBJ.TXT", kText}}},
        {"create_existing_file_empties_it", {{"SUBJ.WRK", kText}}, FileFault::None, 0,
         {Create(0, "SUBJ.WRK"), Length(0, 0), Write(0, "ab", 1), Close(0)}, {{"SUBJ.WRK", "ab"}}},
        {"create_over_a_read_only_file_or_a_directory_fails", {{"SUBJ.WRK", kText, true}, {"SUBJ.TXT", "", false, true}},
         FileFault::None, 0,
         {Create(0, "SUBJ.WRK", Fails(kAccessDenied)), Create(1, "SUBJ.TXT", Fails(kAccessDenied))},
         {{"SUBJ.WRK", kText}}},
        {"create_new_file_writes_and_measures", {}, FileFault::None, 0,
         {Create(0, "SUBJ.WRK"), Length(0, 0), Write(0, "abc", 1), Length(0, 3), Seek(0, 0, SeekFrom::Start, 0),
          Read(0, 10, "abc"), Close(0)},
         {{"SUBJ.WRK", "abc"}}},
        {"read_and_write_only_as_opened", {{"SUBJ.TXT", kText}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", WO), Read(0, 4, "", Fails(kAccessDenied)), Close(0), Open(1, "SUBJ.TXT", RO),
          Write(1, "x", 7, Fails(kAccessDenied, 7)), Close(1)},
         {{"SUBJ.TXT", kText}}},

        // --- Reading and positioning ---
        {"read_stops_at_the_end", {{"SUBJ.TXT", kText}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", RO), Read(0, 6, "012345"), Read(0, 100, "6789"), Read(0, 100, ""), Close(0)}, {}},
        {"seek_from_each_origin", {{"SUBJ.TXT", kText}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", RO), Seek(0, 3, SeekFrom::Start, 3), Read(0, 2, "34"), Seek(0, -1, SeekFrom::Current, 4),
          Read(0, 1, "4"), Seek(0, -2, SeekFrom::End, 8), Read(0, 5, "89"), Seek(0, 4, SeekFrom::End, 14),
          Read(0, 5, ""), Close(0)},
         {}},
        {"seek_before_the_start_fails", {{"SUBJ.TXT", kText}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", RO), Seek(0, 2, SeekFrom::Start, 2), Seek(0, -3, SeekFrom::Current, 0, Fails(kOtherCode)),
          Seek(0, -11, SeekFrom::End, 0, Fails(kOtherCode)), Read(0, 2, "23"), Close(0)},
         {}},
        {"lent_bytes_are_the_file_s_from_the_place", {{"SUBJ.TXT", kLong}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", RO), Lend(0, 0, kLong), Lend(0, 2990, kLong.substr(2990)), Lend(0, 7, kLong.substr(7)),
          ReadAt(0, 5, 3, kLong.substr(5, 3)), Lend(0, 3000, ""), Lend(0, 4000, ""), Close(0)},
         {}},
        {"lent_bytes_hold_what_was_written", {{"SUBJ.WRK", kText}}, FileFault::None, 0,
         {Open(0, "SUBJ.WRK", RW), Lend(0, 0, kText), Seek(0, 3, SeekFrom::Start, 3), Write(0, "xy", 1),
          Lend(0, 2, "2xy56789"), Close(0)},
         {{"SUBJ.WRK", "012xy56789"}}},
        {"read_at_positions", {{"SUBJ.TXT", kLong}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", RO), ReadAt(0, 2990, 20, kLong.substr(2990)), ReadAt(0, 5, 3, kLong.substr(5, 3)),
          Read(0, 2, kLong.substr(8, 2)), ReadAt(0, 4000, 3, ""), Close(0)},
         {}},

        // --- Writing ---
        {"write_past_the_end_fills_with_zeros", {{"SUBJ.WRK", "ab"}}, FileFault::None, 0,
         {Open(0, "SUBJ.WRK", RW), Seek(0, 5, SeekFrom::Start, 5), Write(0, "z", 1), Length(0, 6), Close(0)},
         {{"SUBJ.WRK", std::string("ab\0\0\0z", 6)}}},
        {"write_of_nothing_sets_the_end", {{"SUBJ.WRK", kText}}, FileFault::None, 0,
         {Open(0, "SUBJ.WRK", RW), Seek(0, 4, SeekFrom::Start, 4), Write(0, "", 1), Length(0, 4),
          Seek(0, 6, SeekFrom::Start, 6), Write(0, "", 2), Length(0, 6), Close(0)},
         {{"SUBJ.WRK", std::string("0123\0\0", 6)}}},
        {"overwrite_inside_and_read_back", {{"SUBJ.WRK", kText}}, FileFault::None, 0,
         {Open(0, "SUBJ.WRK", RW), Seek(0, 3, SeekFrom::Start, 3), Write(0, "xy", 1), Read(0, 2, "56"),
          ReadAt(0, 2, 4, "2xy5"), Close(0)},
         {{"SUBJ.WRK", "012xy56789"}}},
        {"kept_and_copied_writes_keep_their_order", {}, FileFault::None, 0,
         {Create(0, "SUBJ.WRK"), WriteKept(0, kLong, 1), Write(0, "\r\n", 2), WriteKept(0, "tail", 3),
          Length(0, 3006), Close(0)},
         {{"SUBJ.WRK", kLong + "\r\ntail"}}},
        {"lines_are_their_text_and_cr_lf", {}, FileFault::None, 0,
         {Create(0, "SUBJ.WRK"), WriteLine(0, "abc", 1, 2), WriteLine(0, "", 3, 4), WriteLine(0, kLong, 5, 6),
          Length(0, 3009), Close(0)},
         {{"SUBJ.WRK", "abc\r\n\r\n" + kLong + "\r\n"}}},
        {"closed_handle_is_invalid", {{"SUBJ.TXT", kText}}, FileFault::None, 0,
         {Open(0, "SUBJ.TXT", RO), Close(0), Close(0, Fails(kInvalidHandle)), Read(0, 1, "", Fails(kInvalidHandle)),
          Length(0, 0, Fails(kInvalidHandle))},
         {}},

        // --- Faults of the system ---
        {"disk_full_cuts_the_write_short", {}, FileFault::DiskFull, 4,
         {Create(0, "SUBJ.WRK"), Write(0, "abcdefgh", 9, Short(9), true), Close(0)}, {{"SUBJ.WRK", "abcd"}}},
        {"disk_full_is_charged_to_the_write_it_cuts", {}, FileFault::DiskFull, 4,
         {Create(0, "SUBJ.WRK"), Write(0, "ab", 1), Write(0, "cdef", 2, Short(2), true), Close(0)},
         {{"SUBJ.WRK", "abcd"}}},
        {"disk_full_in_a_line_s_text_is_charged_to_the_text", {}, FileFault::DiskFull, 4,
         {Create(0, "SUBJ.WRK"), WriteLine(0, "ab", 1, 2), WriteLine(0, "cdef", 3, 4, Short(3), true), Close(0)},
         {{"SUBJ.WRK", "ab\r\n"}}},
        {"disk_full_in_a_line_s_end_is_charged_to_the_end", {}, FileFault::DiskFull, 7,
         {Create(0, "SUBJ.WRK"), WriteLine(0, "abcdef", 1, 2, Short(2), true), Close(0)},
         {{"SUBJ.WRK", "abcdef\r"}}},
        {"full_quota_cuts_the_write_short", {}, FileFault::QuotaFull, 0,
         {Create(0, "SUBJ.WRK"), Write(0, "abc", 4, Short(4), true), Close(0)}, {{"SUBJ.WRK", ""}}},
        {"write_error_is_a_write_fault", {}, FileFault::WriteError, 0,
         {Create(0, "SUBJ.WRK"), Write(0, "abc", 5, Device(kWriteFault, 5), true), Close(0)}, {{"SUBJ.WRK", ""}}},
        {"read_error_is_a_read_fault", {{"SUBJ.TXT", kText}}, FileFault::ReadError, 0,
         {Open(0, "SUBJ.TXT", RO), Read(0, 4, "", Device(kReadFault)), Close(0)}, {}},
        {"write_protected_medium_refuses_the_create", {}, FileFault::WriteProtected, 0,
         {Create(0, "SUBJ.WRK", Device(kWriteProtected))}, {{"SUBJ.WRK", std::nullopt}}},
        {"full_directory_refuses_the_create", {}, FileFault::DirectoryFull, 0,
         {Create(0, "SUBJ.WRK", Fails(kAccessDenied))}, {{"SUBJ.WRK", std::nullopt}}},
        {"interrupted_requests_are_made_again", {{"SUBJ.TXT", kLong}}, FileFault::Interrupted, 0,
         {Open(0, "SUBJ.TXT", RO), Read(0, 100, kLong.substr(0, 100)), Close(0), Create(1, "SUBJ.WRK"),
          Write(1, kLong, 1), Write(1, "", 2), Close(1)},
         {{"SUBJ.WRK", kLong}}},
        {"interrupted_length_and_seek_are_asked_again", {{"SUBJ.TXT", kText}}, FileFault::Interrupted, 0,
         {Open(0, "SUBJ.TXT", RO), Length(0, 10), Seek(0, -2, SeekFrom::End, 8), Read(0, 2, "89"), Length(0, 10),
          Close(0)},
         {}},
        {"system_taking_less_is_asked_again", {{"SUBJ.TXT", kLong}}, FileFault::TakesLess, 0,
         {Open(0, "SUBJ.TXT", RO), Read(0, 3000, kLong), Close(0), Create(1, "SUBJ.WRK"), WriteKept(1, kLong, 1),
          Write(1, "end", 2), Close(1)},
         {{"SUBJ.WRK", kLong + "end"}}},
    };
}

// Named in a test's parameters by its name alone.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

// The parameter holds a host's name rather than a host, so each test makes its own and no file,
// handle or fault passes from one row to another.
class FilesContract : public ::testing::TestWithParam<std::tuple<std::string, FileCase>> {};

TEST_P(FilesContract, AnswersAsTheTableSays) {
    const auto& [hostName, c] = GetParam();
    std::unique_ptr<ContractHost> host = MakeContractHost(hostName);
    for (const Given& given : c.given) {
        if (given.directory) {
            host->PutDirectory(given.name);
            continue;
        }
        // The contents go in before the file is made read-only, while it can still be written.
        host->PutFile(given.name, given.bytes);
        if (given.readOnly) host->MakeReadOnly(given.name);
    }
    // The fault is set after the files are in place, so that it meets the row's steps and not
    // their preparation.
    if (c.fault != FileFault::None) host->Meet(c.fault, c.room);

    Platform& machine = host->Machine();
    // Indexed by the step's slot, which bounds the slots a row can use. Close leaves the value in
    // place on purpose of the row for closed handles, which uses the old handle again and expects
    // kInvalidHandle.
    FileHandle handles[4] = {-1, -1, -1, -1};
    std::optional<Expect> owed;   // a write's answer that a later request may give
    for (std::size_t index = 0; index < c.steps.size(); ++index) {
        const Step& step = c.steps[index];
        SCOPED_TRACE("step " + std::to_string(index));
        FileHandle& handle = handles[step.slot];
        ByteSpan name{reinterpret_cast<const std::uint8_t*>(step.text.data()), static_cast<std::uint16_t>(step.text.size())};
        // The filler shows up in the comparison if a host reports more bytes than it stored.
        std::string got(step.count, '\xEE');
        std::uint16_t gotCount = 0;
        const std::uint8_t* lent = nullptr;
        std::uint32_t lentCount = 0;
        // No row expects -1, so a host that answers done without storing a position or length
        // fails the comparison below.
        FileOffset value = -1;
        FileReply reply;
        switch (step.op) {
        case Op::Open: reply = machine.Open(name, step.mode, &handle); break;
        case Op::Create: reply = machine.Create(name, &handle); break;
        case Op::Read: reply = machine.Read(handle, got.data(), step.count, &gotCount); break;
        case Op::ReadAt: reply = machine.ReadAt(handle, step.offset, got.data(), step.count, &gotCount); break;
        case Op::Write:
            reply = machine.Write(handle, step.text.data(), static_cast<std::uint16_t>(step.text.size()), step.tag);
            break;
        case Op::WriteKept:
            // The bytes belong to the test's parameter, which outlives the loop, so they stay
            // unchanged in place however late the host writes them out.
            reply = machine.WriteKept(handle, step.text.data(), static_cast<std::uint16_t>(step.text.size()), step.tag);
            break;
        case Op::WriteLine:
            reply = machine.WriteLine(handle, step.text.data(), static_cast<std::uint16_t>(step.text.size()), step.tag,
                                      static_cast<std::uint16_t>(step.value));
            break;
        case Op::Seek: reply = machine.Seek(handle, step.offset, step.from, &value); break;
        case Op::Lend: reply = machine.Lend(handle, step.offset, &lent, &lentCount); break;
        case Op::Length: reply = machine.Length(handle, &value); break;
        case Op::Close: reply = machine.Close(handle); break;
        }
        // Asked before the step's own expectation, because a late answer takes the place of this
        // request's reply. For "abcdefgh" with room 4, a gathering host answers the write with
        // done, Short(9) becomes owed, and the Close that returns it settles the debt. A host that
        // answers at once matches at the write itself, and its Close has to be plain done.
        if (owed && owed->Matches(reply)) {
            owed.reset();   // the earlier write's answer, given here
            continue;
        }
        if (!step.expect.Matches(reply)) {
            // Only a success can postpone the answer; a different failure is wrong at once. One
            // answer can be owed at a time, so a second postponed write would replace the first;
            // the rows have at most one each.
            if (step.orLater && reply.ok()) {
                owed = step.expect;
            } else {
                // ADD_FAILURE does not end the test, so the later steps still run and report,
                // while this step's results are left uncompared.
                ADD_FAILURE() << "answered " << Seen(reply) << ", expected " << step.expect
                              << (owed ? " (or an earlier write's answer)" : "");
                continue;
            }
        }
        // A failure or short write that was expected has no result to compare. A postponed write
        // goes past this point, but none of the comparisons below concern writes.
        if (!reply.ok()) continue;
        if (step.op == Op::Read || step.op == Op::ReadAt) {
            EXPECT_EQ(got.substr(0, gotCount), step.text);
        }
        // A null pointer means the host lends nothing, which is accepted. Otherwise any non-empty
        // beginning of the rest will do: at offset 2990 of 3000 bytes, from 1 to 10 bytes pass,
        // but none or 11 fail. At the file's end or beyond, the loan has to be empty.
        if (step.op == Op::Lend && lent != nullptr) {
            std::string lentText(reinterpret_cast<const char*>(lent), lentCount);
            EXPECT_EQ(lentText, step.text.substr(0, lentText.size()));
            EXPECT_EQ(lentText.empty(), step.text.empty());
        }
        if (step.op == Op::Seek || step.op == Op::Length) {
            EXPECT_EQ(value, step.value);
        }
    }
    // Without this, a host that swallowed the fault and answered done to everything would pass the
    // steps.
    if (owed) ADD_FAILURE() << "no request answered " << *owed;
    for (const auto& [file, bytes] : c.after) {
        if (!bytes) {
            EXPECT_FALSE(host->Exists(file)) << file;
        } else {
            // ASSERT rather than EXPECT: it leaves the test here, so FileBytes is not asked for a
            // file that does not exist.
            ASSERT_TRUE(host->Exists(file)) << file;
            EXPECT_EQ(host->FileBytes(file), *bytes) << file;
        }
    }
}

// Joins host and row, so a failure names both and one host's tests can be picked with a filter.
// The host's registered name has to keep to the characters GoogleTest allows as well.
std::string CaseName(const ::testing::TestParamInfo<FilesContract::ParamType>& param) {
    return std::get<0>(param.param) + "_" + std::get<1>(param.param).name;
}

// Makes one test for each pair of host and row. GoogleTest evaluates these generators when it is
// initialised in main, not during static initialisation, so hosts registered by static objects in
// other source files are already in the list.
INSTANTIATE_TEST_SUITE_P(Hosts, FilesContract,
                         ::testing::Combine(::testing::ValuesIn(ContractHostNames()), ::testing::ValuesIn(FileCases())),
                         CaseName);

}  // namespace

}  // namespace subjsort::contract
