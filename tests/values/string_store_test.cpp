#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "store_test_support.h"
#include "values/pad_line.h"

namespace indenter::values {
namespace {

using testing::assign;
using testing::bytesOf;
using testing::pattern;
using testing::raisedBy;
using testing::textOf;
using testing::valueOf;
namespace error = base::error;

// Values laid out side by side in a store with little open space left behind them.
class FilledStore : public ::testing::Test {
 protected:
  static constexpr int count = 20;
  static constexpr std::size_t length = 150;
  static constexpr uint32_t block = length + 2;  // with the owner record

  FilledStore() : store(4096) {
    for (int i = 0; i < count; ++i) {
      ids.push_back(store.newVariable());
      assign(store, ids.back(), pattern(i, length));
    }
  }

  void expectSurvivorsIntact() {
    for (int i = 0; i < count; i += 2) EXPECT_EQ(valueOf(store, ids[i]), pattern(i, length)) << "variable " << i;
  }

  StringStore store;
  std::vector<VariableId> ids;
};

TEST_F(FilledStore, CompactionMovesSurvivorsIntactWhenOnlyTheGatheredHolesFit) {
  for (int i = 1; i < count; i += 2) assignString(store, StringValue{}, ids[i]);
  uint32_t freeBefore = store.freeBytes();
  EXPECT_EQ(freeBefore, 4096u - 10 * block);
  const uint8_t* firstMoved = store.bytes(store.variable(ids[2])).data();

  // Larger than the open space behind the values and than any one hole.
  StringValue big = store.temporaryFrom(bytesOf(pattern(99, 1500)));

  EXPECT_EQ(textOf(store.bytes(big)), pattern(99, 1500));
  EXPECT_NE(store.bytes(store.variable(ids[2])).data(), firstMoved);
  expectSurvivorsIntact();
  EXPECT_EQ(store.freeBytes(), freeBefore - (1500 + 2));
}

TEST_F(FilledStore, NeighbouringHolesMergeWithoutMovingAnyValue) {
  std::vector<const uint8_t*> before;
  for (VariableId id : ids) before.push_back(store.bytes(store.variable(id)).data());
  // Three neighbours freed: the request fits their merged blocks, not one of them.
  for (int i : {5, 6, 7}) assignString(store, StringValue{}, ids[i]);
  // Fill the open space so that the merged hole is the only place left.
  StringValue filler = store.allocateTemporary(static_cast<uint16_t>(4096 - count * block - 2));

  StringValue joined = store.temporaryFrom(bytesOf(pattern(77, 3 * block - 2)));

  EXPECT_EQ(store.bytes(joined).data(), before[5]);
  EXPECT_EQ(textOf(store.bytes(joined)), pattern(77, 3 * block - 2));
  for (int i = 0; i < count; ++i) {
    if (i >= 5 && i <= 7) continue;
    EXPECT_EQ(store.bytes(store.variable(ids[i])).data(), before[i]) << "variable " << i;
    EXPECT_EQ(valueOf(store, ids[i]), pattern(i, length)) << "variable " << i;
  }
  EXPECT_EQ(store.freeBytes(), 0u);
  store.release(filler);
}

TEST_F(FilledStore, OutOfStringSpaceOnlyWhenCompactionLeavesTooLittle) {
  for (int i = 1; i < count; i += 2) assignString(store, StringValue{}, ids[i]);
  uint32_t freeBefore = store.freeBytes();
  // Exactly all the free space, record included, still fits.
  StringValue all = store.allocateTemporary(static_cast<uint16_t>(freeBefore - 2));
  store.release(all);

  EXPECT_EQ(raisedBy([&] { store.allocateTemporary(static_cast<uint16_t>(freeBefore - 1)); }), error::outOfStringSpace);
  EXPECT_EQ(store.liveTemporaries(), 0);
  EXPECT_EQ(store.freeBytes(), freeBefore);
  expectSurvivorsIntact();
}

TEST(StringStore, TakesInSpareSpaceForARequestLargerThanItsFirstClaim) {
  StringStore store(programStoreCapacity);
  StringValue a = spaces(store, maxStringLength);
  StringValue b = spaces(store, maxStringLength);
  EXPECT_EQ(store.bytes(a).size(), maxStringLength);
  EXPECT_EQ(store.bytes(b).size(), maxStringLength);
  EXPECT_EQ(store.freeBytes(), programStoreCapacity - 2 * (32768 + 2));
}

TEST(StringStore, TwentyFirstTemporaryIsTooComplexAndTakesNothing) {
  StringStore store(4096);
  VariableId line = store.newVariable();
  assign(store, line, "text");
  std::vector<StringValue> held;
  for (int i = 0; i < temporarySlotCount; ++i) held.push_back(spaces(store, 3));
  uint32_t freeBefore = store.freeBytes();

  EXPECT_EQ(raisedBy([&] { spaces(store, 3); }), error::stringFormulaTooComplex);
  EXPECT_EQ(store.freeBytes(), freeBefore);
  // The empty result takes no slot, so it is still possible.
  EXPECT_EQ(raisedBy([&] { spaces(store, 0); }), 0);

  store.release(held[4]);
  EXPECT_EQ(store.liveTemporaries(), temporarySlotCount - 1);
  EXPECT_EQ(textOf(store.bytes(spaces(store, 2))), "  ");
}

TEST(StringStore, LevelReleaseLeavesTheOuterLevelsTemporaries) {
  StringStore store(4096);
  StringValue outer = store.temporaryFrom(bytesOf("outer"));
  store.enterLevel();
  StringValue inner = store.temporaryFrom(bytesOf("inner"));
  store.temporaryFrom(bytesOf("second"));
  store.enterLevel();
  store.temporaryFrom(bytesOf("deeper"));
  store.leaveLevel();
  EXPECT_EQ(store.liveTemporaries(), 4);

  store.releaseTemporariesOfCurrentLevel();
  store.leaveLevel();

  EXPECT_EQ(store.liveTemporaries(), 1);
  EXPECT_EQ(textOf(store.bytes(outer)), "outer");
  // A stale copy of a released temporary is not confused with the slot's next use.
  StringValue reused = store.temporaryFrom(bytesOf("reused"));
  store.release(inner);
  EXPECT_EQ(textOf(store.bytes(reused)), "reused");
  EXPECT_EQ(store.liveTemporaries(), 2);

  store.releaseAllTemporaries();
  EXPECT_EQ(store.liveTemporaries(), 0);
  EXPECT_EQ(store.freeBytes(), 4096u);
}

TEST(StringStore, AssignMovesATemporaryAndCopiesAnythingElse) {
  StringStore store(4096);
  VariableId x = store.newVariable();
  VariableId y = store.newVariable();

  StringValue made = store.temporaryFrom(bytesOf("moved"));
  const uint8_t* where = store.bytes(made).data();
  uint32_t freeAfterMaking = store.freeBytes();
  assignString(store, made, x);
  EXPECT_EQ(store.bytes(store.variable(x)).data(), where);
  EXPECT_EQ(store.freeBytes(), freeAfterMaking);
  EXPECT_EQ(store.liveTemporaries(), 0);

  assignString(store, store.variable(x), y);
  EXPECT_EQ(valueOf(store, y), "moved");
  EXPECT_NE(store.bytes(store.variable(y)).data(), where);

  assignString(store, store.variable(x), x);
  EXPECT_EQ(valueOf(store, x), "moved");

  static const char literalText[] = "literal";
  StringValue literal = StringValue::literal(literalText);
  assignString(store, literal, y);
  EXPECT_EQ(valueOf(store, y), "literal");
  EXPECT_NE(store.bytes(store.variable(y)).data(), reinterpret_cast<const uint8_t*>(literalText));

  assignString(store, StringValue{}, x);
  assignString(store, StringValue{}, y);
  EXPECT_EQ(store.bytes(store.variable(x)).size(), 0u);
  EXPECT_EQ(store.freeBytes(), 4096u);
  EXPECT_EQ(store.liveTemporaries(), 0);
}
// A line read into its variable in the inline step gives what a temporary and its move give:
// the same value, the same free bytes and the same error, in a store with room, with holes
// only, with every slot taken, without room, over a value that is the last block (with and
// without room for both at once), and for a line past the inline length, also over the last
// block.
TEST(StringStore, AssignBytesGivesWhatATemporaryAndItsMoveGive) {
  struct Case {
    const char* what;
    uint32_t capacity;
    std::size_t before;  // the length of the variable's old value
    int heldSlots;
    bool holes;  // every other held temporary let go again
    std::size_t length;
    base::RuntimeError raised;
  } cases[] = {
      {"room at the top", 4096, 6, 2, false, 40, 0},
      {"holes only", 1024, 6, 12, true, 90, 0},
      {"every slot taken", 4096, 6, temporarySlotCount, false, 40, error::stringFormulaTooComplex},
      {"no room", 512, 6, 7, false, 100, error::outOfStringSpace},
      {"over the last block", 4096, 30, 0, false, 100, 0},
      {"over the last block, shorter", 4096, 100, 0, false, 7, 0},
      {"over the last block, room for both", 1024, 400, 0, false, 120, 0},
      {"over the last block, no room for both", 512, 400, 0, false, 120, error::outOfStringSpace},
      {"past the inline length", 4096, 6, 2, false, 300, 0},
      {"past the inline length, over the last block", 4096, 700, 0, false, 900, 0},
      {"past the inline length, over the last block, no room for both", 1536, 800, 0, false, 900,
       error::outOfStringSpace},
      {"empty", 4096, 6, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&](StringStore& store, bool inlineStep) {
      VariableId line = store.newVariable();
      assign(store, line, pattern(3, c.before));
      std::vector<StringValue> held;
      for (int i = 0; i < c.heldSlots; ++i) held.push_back(spaces(store, 60));
      for (std::size_t i = 0; c.holes && i < held.size(); i += 2) store.release(held[i]);
      const std::string read = pattern(7, c.length);
      const base::RuntimeError raised = raisedBy([&] {
        if (inlineStep)
          store.assignBytes(line, bytesOf(read));
        else
          assignString(store, store.temporaryFrom(bytesOf(read)), line);
      });
      return std::tuple(raised, valueOf(store, line), store.freeBytes());
    };
    StringStore quick(c.capacity);
    StringStore plain(c.capacity);
    const auto quickOutcome = run(quick, true);
    EXPECT_EQ(std::get<0>(quickOutcome), c.raised);
    EXPECT_EQ(quickOutcome, run(plain, false));
    EXPECT_TRUE(quick.sameValues(plain));
  }
}

// The blanks joined to the line where they lie, and the line read straight into its
// variable, must fail exactly as a new temporary would: without a free slot (16) and
// without room (14), leaving every value as it was.
TEST(StringStore, JoinInPlaceAndReadIntoAVariableFailLikeANewTemporary) {
  {
    StringStore store(4096);
    VariableId line = store.newVariable();
    assign(store, line, "text");
    std::vector<StringValue> held;
    for (int i = 0; i + 1 < temporarySlotCount; ++i) held.push_back(spaces(store, 1));
    StringValue blanks = spaces(store, 3);
    EXPECT_EQ(raisedBy([&] { concat(store, blanks, store.variable(line)); }), error::stringFormulaTooComplex);
    EXPECT_EQ(raisedBy([&] { store.assignBytes(line, bytesOf("other")); }), error::stringFormulaTooComplex);
    EXPECT_EQ(textOf(store.bytes(blanks)), "   ");
    EXPECT_EQ(valueOf(store, line), "text");
  }
  {
    StringStore store(512);
    VariableId line = store.newVariable();
    assign(store, line, std::string(300, 'x'));
    StringValue blanks = spaces(store, 3);
    uint32_t freeBefore = store.freeBytes();
    EXPECT_EQ(raisedBy([&] { concat(store, blanks, store.variable(line)); }), error::outOfStringSpace);
    EXPECT_EQ(raisedBy([&] { store.assignBytes(line, bytesOf(std::string(300, 'y'))); }), error::outOfStringSpace);
    EXPECT_EQ(store.freeBytes(), freeBefore);
    EXPECT_EQ(textOf(store.bytes(blanks)), "   ");
    EXPECT_EQ(valueOf(store, line), std::string(300, 'x'));
  }
  {
    // A stale copy of blanks joined in place is not the joined value.
    StringStore store(4096);
    VariableId line = store.newVariable();
    assign(store, line, "text");
    StringValue blanks = spaces(store, 2);
    StringValue joined = concat(store, blanks, store.variable(line));
    store.release(blanks);
    EXPECT_EQ(textOf(store.bytes(joined)), "  text");
    EXPECT_EQ(store.liveTemporaries(), 1);
  }
}

// The pad of a line, in the three plain steps and as the conversion loop makes it.
struct PadWay {
  const char* name;
  void (*pad)(StringStore& store, VariableId target, int16_t count);
};
const PadWay padWays[] = {
    {"the three steps",
     [](StringStore& store, VariableId target, int16_t count) {
       assignString(store, concat(store, spaces(store, count), store.variable(target)), target);
     }},
    {"padLine",
     [](StringStore& store, VariableId target, int16_t count) { padLine(store, target, count, [](PadStep) {}); }},
};

// The conversion loop's use of the store, over lines of changing length: the store must
// neither leak nor lose bytes, whichever of its ways of finding room it takes.
TEST(StringStore, ConversionLoopKeepsItsUseSteady) {
  for (const PadWay& way : padWays) {
    SCOPED_TRACE(way.name);
    StringStore store(programStoreCapacity);
    VariableId inName = store.newVariable();
    VariableId outName = store.newVariable();
    VariableId lineText = store.newVariable();
    assign(store, inName, "INPUT.TXT");
    assign(store, outName, "OUTPUT.TXT");
    uint32_t freeAtStart = store.freeBytes();

    uint32_t seed = 1;
    for (int line = 0; line < 3000; ++line) {
      seed = seed * 1103515245u + 12345u;
      std::size_t length = line % 500 == 0 ? 32000 : (seed >> 16) % 3000;
      auto count = static_cast<int16_t>(line % 500 == 0 ? 700 : (seed >> 8) % 40);
      std::string read = pattern(line, length);
      assign(store, lineText, read);

      way.pad(store, lineText, count);

      ASSERT_EQ(valueOf(store, lineText), std::string(static_cast<std::size_t>(count), ' ') + read) << line;
      ASSERT_EQ(store.liveTemporaries(), 0);
    }
    EXPECT_EQ(valueOf(store, inName), "INPUT.TXT");
    EXPECT_EQ(valueOf(store, outName), "OUTPUT.TXT");
    assignString(store, StringValue{}, lineText);
    EXPECT_EQ(store.freeBytes(), freeAtStart);
  }
}

TEST(StringStore, ProgramStoreHoldsTheLongestLineWithOneBlank) {
  for (const PadWay& way : padWays)
    for (int16_t count : {0, 1}) {
      SCOPED_TRACE(way.name);
      StringStore store(programStoreCapacity);
      VariableId inName = store.newVariable();
      VariableId outName = store.newVariable();
      VariableId lineText = store.newVariable();
      assign(store, inName, std::string(128, 'I'));
      assign(store, outName, std::string(128, 'O'));
      assign(store, lineText, std::string(32766, 'x'));

      way.pad(store, lineText, count);

      EXPECT_EQ(store.bytes(store.variable(lineText)).size(), 32766u + static_cast<uint16_t>(count));
    }
}

}  // namespace
}  // namespace indenter::values
