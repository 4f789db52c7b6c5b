/*
 * Checks comparing, blank-filling and joining of strings held in a StringStore, and the rounding
 * of a float to a 16-bit integer. The string tests build their own store, so no state passes
 * between them, and count live temporaries and free bytes besides looking at the values. Joining
 * and comparing use up the temporaries they are given and leave variables alone; a join that fails
 * leaves its operands in place. The rounding tests use no store: they go through a table of edge
 * values, then compare two routes over a whole range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "store_test_support.h"

namespace indenter::values {
namespace {

using testing::assign;
using testing::bytesOf;
using testing::raisedBy;
using testing::textOf;
using testing::valueOf;
namespace error = base::error;

struct OrderCase {
  std::string a;
  std::string b;
  // The expected sign for a against b; the test expects its negation with the operands swapped.
  int order;
};

class CompareStrings : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CompareStrings, OrdersBytesAsUnsignedWithTheShorterPrefixFirst) {
  const OrderCase& c = GetParam();
  StringStore store(1024);
  StringValue a = store.temporaryFrom(bytesOf(c.a));
  VariableId b = store.newVariable();
  assign(store, b, c.b);

  EXPECT_EQ(compareStrings(store, a, store.variable(b)), c.order);
  EXPECT_EQ(store.liveTemporaries(), 0);
  // The first comparison released a, so the swapped one needs a fresh temporary with the same
  // bytes.
  EXPECT_EQ(compareStrings(store, store.variable(b), store.temporaryFrom(bytesOf(c.a))), -c.order);
  EXPECT_EQ(store.liveTemporaries(), 0);
}

// "\x80" against "\x7f" is 128 against 127, which signed chars would order the other way round.
// The pair with a zero byte is built with its length, 3, since a plain literal would end at the
// zero and make both sides "a".
INSTANTIATE_TEST_SUITE_P(Cases, CompareStrings,
                         ::testing::Values(OrderCase{"abc", "abc", 0}, OrderCase{"abc", "abc ", -1},
                                           OrderCase{"ABC", "abc", -1}, OrderCase{"", "", 0}, OrderCase{"", "a", -1},
                                           OrderCase{"b", "abc", 1}, OrderCase{"\x80", "\x7f", 1},
                                           OrderCase{"a\xff", "a\x01z", 1},
                                           OrderCase{std::string("a\0b", 3), std::string("a\0c", 3), -1}));

TEST(CompareStrings, EmptyValueEqualsAVariableNeverAssigned) {
  StringStore store(256);
  VariableId never = store.newVariable();
  EXPECT_EQ(compareStrings(store, StringValue{}, store.variable(never)), 0);
  EXPECT_EQ(compareStrings(store, StringValue::literal(""), store.variable(never)), 0);
}

TEST(Spaces, EmptyForZeroIllegalForNegativeBlanksUpToTheLargestCount) {
  StringStore store(programStoreCapacity);
  // No blanks means the empty value, which takes no slot, hence no live temporary afterwards.
  StringValue none = spaces(store, 0);
  EXPECT_EQ(none.owner(), StringValue::Owner::empty);
  EXPECT_EQ(store.liveTemporaries(), 0);

  EXPECT_EQ(raisedBy([&] { spaces(store, -1); }), error::illegalFunctionCall);
  EXPECT_EQ(raisedBy([&] { spaces(store, -32768); }), error::illegalFunctionCall);
  EXPECT_EQ(store.liveTemporaries(), 0);

  StringValue most = spaces(store, 32767);
  EXPECT_EQ(textOf(store.bytes(most)), std::string(32767, ' '));
}

// The first blanks take 200 bytes and a 2-byte record, leaving 54 of 256, too few for 100 more.
// The failed request must not keep a slot or any space.
TEST(Spaces, OutOfStringSpaceInASmallStore) {
  StringStore store(256);
  StringValue first = spaces(store, 200);
  uint32_t freeBefore = store.freeBytes();
  EXPECT_EQ(raisedBy([&] { spaces(store, 100); }), error::outOfStringSpace);
  EXPECT_EQ(store.liveTemporaries(), 1);
  EXPECT_EQ(store.freeBytes(), freeBefore);
  EXPECT_EQ(textOf(store.bytes(first)), std::string(200, ' '));
}

TEST(Concat, JoinsAndReleasesTemporaryOperandsButNotVariables) {
  StringStore store(1024);
  VariableId line = store.newVariable();
  assign(store, line, "text");

  StringValue joined = concat(store, spaces(store, 3), store.variable(line));
  EXPECT_EQ(textOf(store.bytes(joined)), "   text");
  EXPECT_EQ(store.liveTemporaries(), 1);
  EXPECT_EQ(testing::valueOf(store, line), "text");

  // The same temporary stands on both sides, so its bytes must be read twice before it goes, and
  // it must be released just once: one live temporary remains, the result.
  StringValue twice = concat(store, joined, joined);
  EXPECT_EQ(textOf(store.bytes(twice)), "   text   text");
  EXPECT_EQ(store.liveTemporaries(), 1);

  EXPECT_EQ(concat(store, StringValue{}, StringValue::literal("")).owner(), StringValue::Owner::empty);
  EXPECT_EQ(textOf(store.bytes(concat(store, StringValue::literal("ab"), StringValue{}))), "ab");
}

// Short runs are copied and filled in words: every length across the word sizes, with
// the neighbouring values in the store left untouched.
TEST(Concat, EveryShortLengthOnEitherSideKeepsItsBytesAndItsNeighbours) {
  StringStore store(programStoreCapacity);
  VariableId before = store.newVariable();
  VariableId line = store.newVariable();
  VariableId after = store.newVariable();
  std::string pattern;
  // Gives A to Z, then a to v: at 26 the letter starts over and 32 is added, which makes it lower
  // case.
  for (int i = 0; i < 48; ++i) pattern += static_cast<char>('A' + i % 26 + (i / 26) * 32);
  for (std::size_t n = 0; n <= 40; ++n) {
    for (std::size_t m = 0; m <= 40; ++m) {
      assign(store, before, "<<<");
      std::string left = pattern.substr(0, n);
      // Starting at 8 makes the right side differ from the left at each place, so mixed-up
      // operands show; 8 + 40 just reaches the 48 letters.
      std::string right = pattern.substr(8, m);
      assign(store, line, right);
      StringValue blanks = spaces(store, static_cast<int16_t>(n));
      StringValue joined = concat(store, store.temporaryFrom(bytesOf(left)), store.variable(line));
      // Assigned while the joined value is still held, so that the second join runs with a fresh
      // neighbour in the store.
      assign(store, after, ">>>");
      assignString(store, concat(store, blanks, joined), line);
      EXPECT_EQ(valueOf(store, line), std::string(n, ' ') + left + right) << n << " and " << m;
      EXPECT_EQ(valueOf(store, before), "<<<");
      EXPECT_EQ(valueOf(store, after), ">>>");
      EXPECT_EQ(store.liveTemporaries(), 0);
    }
  }
}

// 20000 + 12768 is 32768, one past the longest string; with 12767 the join is just allowed.
TEST(Concat, OverTheLongestLengthIsIllegalBeforeTakingAnything) {
  StringStore store(programStoreCapacity);
  StringValue a = spaces(store, 20000);
  StringValue b = spaces(store, 12768);
  uint32_t freeBefore = store.freeBytes();

  EXPECT_EQ(raisedBy([&] { concat(store, a, b); }), error::illegalFunctionCall);
  EXPECT_EQ(store.liveTemporaries(), 2);
  EXPECT_EQ(store.freeBytes(), freeBefore);

  // The failed join left both operands held, so they are let go before the join that fits.
  store.releaseAllTemporaries();
  StringValue joined = concat(store, spaces(store, 20000), spaces(store, 12767));
  EXPECT_EQ(store.bytes(joined).size(), 32767u);
  EXPECT_EQ(store.liveTemporaries(), 1);
}

TEST(Concat, OutOfStringSpaceWhenOperandsAndResultDoNotFitSideBySide) {
  // Blanks and line fit; the joined line beside them does not, though it is well short.
  StringStore store(4096);
  VariableId line = store.newVariable();
  assign(store, line, std::string(1500, 'x'));
  StringValue blanks = spaces(store, 800);

  // Line and blanks take 1502 and 802 bytes, leaving 1792, while the result needs 2302. Growing
  // the blanks where they lie would take only 1500 more, yet the error is still expected.
  EXPECT_EQ(raisedBy([&] { concat(store, blanks, store.variable(line)); }), error::outOfStringSpace);
  EXPECT_EQ(textOf(store.bytes(blanks)), std::string(800, ' '));
  EXPECT_EQ(testing::valueOf(store, line), std::string(1500, 'x'));
}

struct RoundCase {
  float x;
  int expected;  // below -32768: error 6
};
// Lies outside the 16-bit range, so it can't be mistaken for a rounded result.
constexpr int overflows = -100000;

class RoundToInteger : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToInteger, NearestWithTiesToEvenInSixteenBits) {
  const RoundCase& c = GetParam();
  EXPECT_EQ(roundsWithoutError(c.x), c.expected != overflows) << c.x;
  if (c.expected == overflows) {
    EXPECT_EQ(raisedBy([&] { roundToInteger(c.x); }), error::overflow);
  } else {
    EXPECT_EQ(roundToInteger(c.x), c.expected);
  }
}

// The limits are uneven because ties go to even: 32767.5 would become 32768 and overflows, while
// -32768.5 becomes -32768 and fits. 0.49999997 catches rounding by adding 0.5 in float, where the
// sum is already 1. NaN fails every ordered comparison, so a range test must be written to turn it
// away.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundToInteger,
    ::testing::Values(RoundCase{0.0f, 0}, RoundCase{-0.0f, 0}, RoundCase{0.5f, 0}, RoundCase{1.5f, 2},
                      RoundCase{2.5f, 2}, RoundCase{3.5f, 4}, RoundCase{-0.5f, 0}, RoundCase{-1.5f, -2},
                      RoundCase{-2.5f, -2}, RoundCase{0.49999997f, 0}, RoundCase{2.5000002f, 3}, RoundCase{-7.6f, -8},
                      RoundCase{32767.4f, 32767}, RoundCase{32767.5f, overflows}, RoundCase{32768.0f, overflows},
                      RoundCase{-32768.5f, -32768}, RoundCase{-32768.6f, overflows}, RoundCase{-32769.0f, overflows},
                      RoundCase{std::nextafter(32767.5f, 0.0f), 32767},
                      RoundCase{std::nextafter(-32768.5f, -40000.0f), overflows}, RoundCase{1e30f, overflows},
                      RoundCase{std::numeric_limits<float>::infinity(), overflows},
                      RoundCase{-std::numeric_limits<float>::infinity(), overflows},
                      RoundCase{std::numeric_limits<float>::quiet_NaN(), overflows}));

// The inline answer for a whole number is the full rounding's, and the test for a count that
// rounds without an error agrees with it, across the range and past it, in quarter steps.
TEST(RoundToInteger, TheWholeNumberRouteAgreesWithTheFullRounding) {
  // A quarter is exact in binary, so the steps gather no error and land on every whole number and
  // every tie in the range.
  for (float x = -33000.0f; x <= 33000.0f; x += 0.25f) {
    // Both start at 0 so that they still compare equal when both roundings raise and neither is
    // assigned.
    int16_t quick = 0;
    int16_t full = 0;
    const base::RuntimeError quickRaised = raisedBy([&] { quick = roundToInteger(x); });
    const base::RuntimeError fullRaised = raisedBy([&] { full = detail::roundInFull(x); });
    ASSERT_EQ(quickRaised, fullRaised) << x;
    ASSERT_EQ(quick, full) << x;
    ASSERT_EQ(roundsWithoutError(x), fullRaised == 0) << x;
  }
}

}  // namespace
}  // namespace indenter::values
