// The translation of DOS failures, and the failures of a channel's transfers.

#include "files/dos_errors.h"

#include <gtest/gtest.h>

#include "files_fixture.h"

namespace indenter::files {
namespace {

using platform::Outcome;
using testing::FilesTest;
using testing::raisedBy;
namespace ce = platform::criticalError;

// The version belongs to the case because it can change the answer: extended error 32 gives 70 on
// 3.30 but 57 on 2.10.
struct CriticalCase {
  Outcome outcome;
  platform::Version version;
  base::RuntimeError error;
};

// With extended left at 0, the expected error rests on the code, onDisk and the version alone.
Outcome critical(int code, bool onDisk, uint16_t extended = 0) {
  Outcome o = Outcome::criticalFailure(code, onDisk);
  o.extendedError = extended;
  return o;
}

// notReady and unknownMedia appear twice with only onDisk changed, since it picks the error:
// notReady gives 71 on a disk and 24 elsewhere.
const CriticalCase criticalCases[] = {
    {critical(ce::generalFailure, true, 32), {3, 30}, 70},
    {critical(ce::generalFailure, true, 33), {5, 0}, 70},
    {critical(ce::generalFailure, true, 32), {2, 10}, 57},  // no extended error before DOS 3
    {critical(ce::writeProtect, true), {5, 0}, 70},
    {critical(ce::unknownUnit, true), {5, 0}, 68},
    {critical(ce::outOfPaper, false), {5, 0}, 27},
    {critical(ce::writeFault, false), {5, 0}, 25},
    {critical(ce::notReady, true), {5, 0}, 71},
    {critical(ce::notReady, false), {5, 0}, 24},
    {critical(ce::unknownMedia, true), {5, 0}, 72},
    {critical(ce::unknownMedia, false), {5, 0}, 57},
    {critical(ce::generalFailure, true), {5, 0}, 57},
};

class CriticalErrorMap : public ::testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalErrorMap, ChoosesTheFirstRowThatFits) {
  EXPECT_EQ(criticalErrorFor(GetParam().version, GetParam().outcome), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Rows, CriticalErrorMap, ::testing::ValuesIn(criticalCases));

// The failure code stays 5, so the extended error and version decide: 32 on DOS 3.0 gives 70, but
// 5 there, or 32 on 2.11, gives 75.
TEST(AccessDeniedRule, SharingAndLockViolationsAreDeniedPermissionOnDos3) {
  EXPECT_EQ(accessDeniedRule({3, 0}, Outcome::failure(5, 32)), 70);
  EXPECT_EQ(accessDeniedRule({3, 0}, Outcome::failure(5, 33)), 70);
  EXPECT_EQ(accessDeniedRule({3, 0}, Outcome::failure(5, 5)), 75);
  EXPECT_EQ(accessDeniedRule({2, 11}, Outcome::failure(5, 32)), 75);
}

TEST_F(FilesTest, ADiskThatIsNotReadyEndsTheOpenWith71) {
  // The file exists, so 71 cannot come from a missing name.
  platform.files.addFile("\\IN.TXT", "x");
  platform.files.notReady = true;
  EXPECT_EQ(openError("in.txt", 1, mode::input), 71);
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
}

TEST_F(FilesTest, AFailedCloseStillReleasesTheChannel) {
  open("out.txt", 1, mode::output);
  print(1, "data");
  // Set after the print so that the print succeeds and the 70 comes from the close.
  platform.files.writeProtected = true;
  EXPECT_EQ(raisedBy([&] { close({1}); }), 70);
  EXPECT_EQ(channels.findChannel(1), nullptr);
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
  channels.closeAllChannels();  // the end sequence finds nothing left to close
}

TEST_F(FilesTest, ADeviceFaultWhilePrintingGoesThroughTheCriticalMap) {
  // The open must succeed with the fault already set; the print then raises 25, the same result as
  // the table's writeFault row.
  platform.files.devices["CON"].fault = ce::writeFault;
  open("con", 1, mode::output);
  EXPECT_EQ(raisedBy([&] { print(1, "x"); }), 25);
  EXPECT_NE(channels.findChannel(1), nullptr);  // only a failing close releases the channel
}

}  // namespace
}  // namespace indenter::files
