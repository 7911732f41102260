// host_memory_test.cpp - the host's free memory: pages mapped in ahead are exactly those the bytes lie on.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/posix/Machine.h"

namespace subjsort {
namespace {

constexpr std::uint32_t kPage = 4096;

// Which of the `pages` pages from `block` on are resident, as a row of 0 and 1.
std::string Resident(void* block, std::uint32_t pages) {
    std::string row(pages, '?');
    unsigned char states[64];
    if (pages > sizeof states || mincore(block, pages * kPage, states) != 0) return "no answer";
    for (std::uint32_t page = 0; page < pages; ++page) row[page] = (states[page] & 1) != 0 ? '1' : '0';
    return row;
}

// Behind the first few megabytes, a run of several pages is mapped in at
// once, and no page outside it: the resident memory is what the filling
// itself would make it (which keeps a file of long lines, each touching part
// of its segment, near its own size). Short runs are
// left to be mapped in as they are filled.
TEST(HostMemoryTest, PrepareMapsInExactlyThePagesTheBytesLieOn) {
    struct Case {
        const char* what;
        std::uint32_t offset;
        std::uint32_t bytes;
        const char* resident;   // of the block's 8 pages
    } cases[] = {
        {"a 20,000-byte line behind a segment header", 16, 20000, "11111000"},
        {"two pages from a page start", 4096, 8192, "01100000"},
        {"two pages across three", 4000, 8192, "11100000"},
        {"two pages and two bytes across four", 8191, 8194, "01111000"},
        {"less than two pages", 100, 8191, "00000000"},
        {"the whole block", 0, 32768, "11111111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first megabytes may lie in huge pages, which map in whole;
        // the blocks behind them are mapped page by page.
        PosixMemory memory(std::size_t{16} << 20);
        ASSERT_NE(memory.Take(std::uint32_t{8} << 20), nullptr);
        auto* block = static_cast<std::uint8_t*>(memory.Take(8 * kPage));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(Resident(block, 8), "00000000");
        memory.Prepare(block + c.offset, c.bytes);
        EXPECT_EQ(Resident(block, 8), c.resident);
    }
}

}  // namespace
}  // namespace subjsort
