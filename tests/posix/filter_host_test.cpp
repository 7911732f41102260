// filter_host_test.cpp - the host subjsort-file runs the program on: its files in memory, its report.
#include <gtest/gtest.h>

#include <string>

#include "platform/filter/Machine.h"
#include "sorter/Program.h"

namespace subjsort::filter {
namespace {

struct Outcome {
    bool workMade = false;
    std::string work;
    bool onlyTheBanner = false;
    std::string report;
};

Outcome RunOn(const std::string& input) {
    FilterPlatform host;
    host.SetInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    EXPECT_EQ(RunProgram(host), 0);
    Outcome outcome;
    outcome.workMade = host.WorkFileMade();
    outcome.work.assign(reinterpret_cast<const char*>(host.work.Data()), host.work.Size());
    outcome.onlyTheBanner = host.OnlyTheBanner();
    outcome.report = host.ScreenReport();
    return outcome;
}

TEST(FilterHost, SortsIntoTheWorkBuffer) {
    Outcome run = RunOn("pears\r\napples\r\nquinces\r\n");
    EXPECT_TRUE(run.workMade);
    EXPECT_EQ(run.work, "quinces\r\npears\r\napples\r\n");
    EXPECT_TRUE(run.onlyTheBanner);
    EXPECT_EQ(run.report, "SORTING SUBJ.TXT TO SUBJ.WRK\n");
}

// The error trap's report comes back without the row that asks for a key,
// and nothing waits for one (the test would hang otherwise).
TEST(FilterHost, ErrorReportWithoutTheKeyWait) {
    Outcome run = RunOn("b\r\n\x1a\r\na\r\n");
    EXPECT_FALSE(run.workMade);
    EXPECT_FALSE(run.onlyTheBanner);
    EXPECT_EQ(run.report,
              "SORTING SUBJ.TXT TO SUBJ.WRK\nThe program caused an Error 62 !\nError 62 at pgm-ctr: 881\n");
}

// A refusal ends without a wait: its tone takes no time here, and the clock
// moves on whenever the program waits for it.
TEST(FilterHost, RefusalWithoutWaiting) {
    Outcome run = RunOn(std::string(32768, '\n'));
    EXPECT_FALSE(run.workMade);
    EXPECT_EQ(run.report,
              "SORTING SUBJ.TXT TO SUBJ.WRK\nSorry, your .MAP file has too many lines for this program to handle.\n");
}

}  // namespace
}  // namespace subjsort::filter
