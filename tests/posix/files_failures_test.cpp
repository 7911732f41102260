// files_failures_test.cpp - from a failed file request to its run-time error number, host conditions included.
#include <cerrno>

#include "files_support.h"
#include "platform/posix/Files.h"
#include "services/files/FailureNumbers.h"
#include "sorter/Locations.h"

namespace subjsort::files_test {
namespace {

// The major version is in the high byte, so versions compare as plain numbers. kDos3 is the lowest
// version that keeps the codes from 19 up apart, and kDos2 lies below that limit.
constexpr std::uint16_t kDos2 = 0x020B;
constexpr std::uint16_t kDos3 = 0x0300;
constexpr std::uint16_t kDos6 = 0x0616;

// The run-time error of every DOS error code 1..33; 34 and above give 75.
constexpr int kExpected[34] = {
    -1, 75, 53, 76, 67, 75, 51, 241, 7, 241, 241, 51, 51, 51, 68, 68, 75,
    74, 53, 70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 70, 70,
};

// Builds the failure from its two parts, so the table tests below check the number mapping alone,
// with no channel or platform involved.
int Number(std::uint8_t code, bool device, std::uint16_t version) {
    return FileFailureNumber(FileFailure{code, device}, version);
}

TEST(FailureNumbers, ExtendedCodesFollowTheTable) {
    for (std::uint16_t version : {kDos3, kDos6}) {
        // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the
        // loop. Code 0 is left out: its entry in the table is only a filler.
        for (int code = 1; code <= 255; ++code) {
            SCOPED_TRACE(code);
            // The bound on the code also keeps the index inside the 34 entries.
            EXPECT_EQ(Number(static_cast<std::uint8_t>(code), false, version), code < 34 ? kExpected[code] : 75);
        }
    }
}

TEST(FailureNumbers, BeforeVersion3EveryCodeFrom19CountsAs19) {
    for (int code = 1; code <= 255; ++code) {
        SCOPED_TRACE(code);
        // Code 18 still gives its own 53, but code 20 gives 70 instead of 68, and code 34 gives 70
        // instead of 75.
        EXPECT_EQ(Number(static_cast<std::uint8_t>(code), false, kDos2), code < 19 ? kExpected[code] : 70);
    }
}

// Condition 2 is looked up as code 21 and gives 71, the same number as kExpected[21].
TEST(FailureNumbers, DeviceConditionsAre19PlusTheirCode) {
    // write-protected, unknown unit, not ready, unknown command, CRC, request
    // length, seek, media, sector, paper, write fault, read fault, general.
    constexpr int kDevice[13] = {70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57};
    // The old version belongs here too: device conditions keep their own numbers before version 3,
    // where a plain code 21 would fall back to 70.
    for (std::uint16_t version : {kDos2, kDos3, kDos6}) {
        // Unlike the plain codes, 0 is a real condition here.
        for (int condition = 0; condition <= 12; ++condition) {
            SCOPED_TRACE(condition);
            EXPECT_EQ(Number(static_cast<std::uint8_t>(condition), true, version), kDevice[condition]);
        }
    }
}

TEST_F(ChannelTest, RaiseFileFailureChargesWriteFaultsToTheirTag) {
    struct Case {
        const char* what;
        FileReply reply;
        std::uint16_t dosVersion;
        Outcome outcome;
    } cases[] = {
        {"short write, tag of the cut request", FileReply::Short(location::WriteText), kDos6,
         Error(61, location::WriteText)},
        {"refusal found on a later request", FileReply::Failure(5, false, location::WriteLineEnd), kDos6,
         Error(75, location::WriteLineEnd)},
        {"no tag: the request's own location", FileReply::Failure(2), kDos6, Error(53, location::CloseWorkFile)},
        {"the version comes from the host", FileReply::Failure(32), kDos2, Error(70, location::CloseWorkFile)},
        {"device error", FileReply::Failure(2, true), kDos2, Error(71, location::CloseWorkFile)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform.dosVersion = c.dosVersion;
        // Each case passes the same location, so an outcome that names another one can only have
        // it from the reply's tag.
        EXPECT_EQ(Run([&] { RaiseFileFailure(c.reply, location::CloseWorkFile); }), c.outcome);
    }
}

// ---- The host's conditions, through the channels -------------------------

TEST(HostConditions, EachErrorNumberStandsForItsDosCondition) {
    // The direction matters only for EIO, which is device condition 11 when reading and 10 when
    // writing.
    struct Case {
        int error;
        FileFailure onRead;
        FileFailure onWrite;
    } cases[] = {
        {ENOENT, {2, false}, {2, false}},       {ENOTDIR, {3, false}, {3, false}},
        {ENAMETOOLONG, {3, false}, {3, false}}, {EMFILE, {4, false}, {4, false}},
        {ENFILE, {4, false}, {4, false}},       {EACCES, {5, false}, {5, false}},
        {EPERM, {5, false}, {5, false}},        {EISDIR, {5, false}, {5, false}},
        {EBADF, {6, false}, {6, false}},        {ENOMEM, {8, false}, {8, false}},
        {EROFS, {0, true}, {0, true}},          {ENXIO, {2, true}, {2, true}},
        {ENODEV, {2, true}, {2, true}},         {ENOMEDIUM, {2, true}, {2, true}},
        {EIO, {11, true}, {10, true}},          {ETXTBSY, {32, false}, {32, false}},
        {EBUSY, {32, false}, {32, false}},      {EAGAIN, {33, false}, {33, false}},
        {EINVAL, {34, false}, {34, false}},     {EOVERFLOW, {34, false}, {34, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        FileFailure read = FailureOfErrno(c.error, FileDirection::Reading);
        FileFailure write = FailureOfErrno(c.error, FileDirection::Writing);
        // Code and device flag are checked separately because the code alone is ambiguous: ENOENT
        // and ENXIO both give 2, and only the flag tells them apart.
        EXPECT_EQ(read.code, c.onRead.code);
        EXPECT_EQ(read.device, c.onRead.device);
        EXPECT_EQ(write.code, c.onWrite.code);
        EXPECT_EQ(write.device, c.onWrite.device);
    }
}

// What each host failure becomes when the program meets it: injected into
// the open for input access (a read) and into a text write.
TEST_F(ChannelTest, HostFailuresGiveTheirRunTimeErrors) {
    // These numbers are the two mappings in sequence: ENXIO becomes device condition 2, then code
    // 21, then error 71. EIO differs by direction as a condition, yet ends as 72 both ways.
    struct Case {
        int error;
        int onRead;
        int onWrite;
    } cases[] = {
        {ENOENT, 53, 53},   {ENOTDIR, 76, 76}, {ENAMETOOLONG, 76, 76}, {ELOOP, 76, 76},
        {EMFILE, 67, 67},   {ENFILE, 67, 67},  {EACCES, 75, 75},       {EPERM, 75, 75},
        {EISDIR, 75, 75},   {EBADF, 51, 51},   {ENOMEM, 7, 7},         {EROFS, 70, 70},
        {ENXIO, 71, 71},    {ENODEV, 71, 71},  {ENOMEDIUM, 71, 71},    {EIO, 72, 72},
        {ETXTBSY, 70, 70},  {EBUSY, 70, 70},   {EAGAIN, 70, 70},       {EDEADLK, 70, 70},
        {EEXIST, 75, 75},   {EINVAL, 75, 75},  {EPIPE, 75, 75},
    };
    // The version must be 3 or later for EINVAL to give 75; below that its code 34 would count as
    // 19 and give 70.
    platform.dosVersion = 0x0500;   // as the host reports itself
    Put("SUBJ.TXT", "line\r\n");
    StringRef work = Make("SUBJ.WRK");
    StringRef text = Make("x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Requests are counted across all cases, so the count so far plus one picks the very next
        // open.
        platform.fs.FailNth(test::FileRequest::Open, platform.fs.Requests(test::FileRequest::Open) + 1,
                            FailureOfErrno(c.error, FileDirection::Reading));
        EXPECT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }),
                  Error(c.onRead, location::OpenInput));

        // This open must succeed on the channel number that was just refused, so a failed open may
        // not leave the channel in use.
        ASSERT_EQ(Run([&] { OpenChannel(work, 1, Access::Output, location::OpenOutput); }), Completed());
        // Set only after the open has completed, so that the next write counted is the one
        // WriteText makes.
        platform.fs.FailNth(test::FileRequest::Write, platform.fs.Requests(test::FileRequest::Write) + 1,
                            FailureOfErrno(c.error, FileDirection::Writing));
        EXPECT_EQ(Run([&] { WriteText(1, text, location::WriteText); }), Error(c.onWrite, location::WriteText));
        // Frees channel 1, which the next case opens again.
        CloseAllAtEnd();
    }
}

}  // namespace
}  // namespace subjsort::files_test
