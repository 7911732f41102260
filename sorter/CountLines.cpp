// CountLines.cpp - the line-count pass: counts the line feeds of the input file.
#include "services/console/Console.h"
#include "services/files/Channels.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringOps.h"
#include "services/strings/StringSpace.h"
#include "sorter/Locations.h"
#include "sorter/Passes.h"
#include "sorter/Texts.h"
#include "sorter/Variables.h"

namespace subjsort {

namespace {

constexpr FileOffset kBlockBytes = 16384;
constexpr std::int32_t kLineLimit = 32767;
constexpr std::uint8_t kLineFeedByte = 10;

[[noreturn]] void RefuseEmptyFile() {
    Beep(location::EmptyFileBeep);
    PrintText(TemporaryText(text::File, location::CopyFile));
    ReleaseTemporaries();
    PrintText(InputName);
    PrintText(TemporaryText(text::NoInformation, location::CopyNoInformation));
    ReleaseTemporaries();
    PrintLineEnd();
    CloseAll(location::EmptyFileCloseAll);
    EndProgram();
}

[[noreturn]] void RefuseTooManyLines() {
    Beep(location::TooManyLinesBeep);
    PrintText(TemporaryText(text::TooManyLines, location::CopyTooManyLines));
    ReleaseTemporaries();
    PrintLineEnd();
    EndProgram();
}

}  // namespace

void CountLines() {
    // A missing file is created empty here and then refused as empty.
    OpenChannel(InputName, 1, Access::Binary, location::OpenBinary);
    if (FileLength(1, location::EmptyFileLength) == 0) RefuseEmptyFile();

    LineCount = 0;
    StringRef lineFeed = MakeString(1, location::MakeLineFeed);
    StringBytes(lineFeed)[0] = kLineFeedByte;
    AssignFresh(LineFeed, lineFeed);

    // The position is asked for anew in every iteration, the length only
    // where the last one asked leaves a block or less to read, so that a file
    // that grows meanwhile is still read to its new end. Until then a whole
    // block is read; a file cut short meanwhile gives fewer bytes, then none,
    // which ends the loop below. The iteration that finds nothing left ends
    // the loop. (bench/TRICKS.md: C03.)
    FileOffset length = 0;
    do {
        FileOffset position = FilePosition(1, location::CountPosition);
        if (length - position <= kBlockBytes) length = FileLength(1, location::CountLength);
        Remaining = length - position;
        if (Remaining > 0) {
            if (Remaining > kBlockBytes)
                AssignFresh(Chunk, ReadBlock(1, static_cast<std::uint16_t>(kBlockBytes),
                                             location::ReadFullBlock));
            else
                AssignFresh(Chunk, ReadBlock(1, static_cast<std::uint16_t>(Remaining),
                                             location::ReadLastBlock));
            // Once the count is past the limit the file is refused whatever
            // follows, so it stops growing there and cannot overflow on a
            // file of billions of line feeds; the rest is still read.
            if (LineCount <= kLineLimit)
                LineCount += static_cast<std::int16_t>(CountOccurrences(Chunk, LineFeed));
            // A file that yields nothing where its length promised bytes
            // would keep the loop going for ever.
            if (Chunk == 0) break;
        }
    } while (Remaining > 0);

    CloseChannel(1, location::CloseAfterCount);
    if (LineCount > kLineLimit) RefuseTooManyLines();
}

}  // namespace subjsort
