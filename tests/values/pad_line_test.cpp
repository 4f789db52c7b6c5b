// The pad of a line: one request where it leaves the store as the three steps would, else
// the three steps with their errors.

#include "values/pad_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_test_support.h"

namespace indenter::values {
namespace {

using testing::assign;
using testing::bytesOf;
using testing::pattern;
using testing::raisedBy;
using testing::textOf;
using testing::valueOf;
namespace error = base::error;

// The pad in one request, and a line read into its variable, must leave the store as the
// plain steps do, whatever state the store is in: two stores take the same requests, one
// reads and pads as the conversion loop does, the other always by a temporary and its move
// and by the three plain steps, and after every request both hold the same values and
// bookkeeping and have failed alike, wherever their blocks lie.
TEST(PadLine, OneRequestLeavesTheStoreAsTheThreeSteps) {
  for (uint32_t capacity : {1024u, 4096u, programStoreCapacity}) {
    StringStore quick(capacity);
    StringStore steps(capacity);
    std::vector<VariableId> ids;
    for (int i = 0; i < 3; ++i) {
      ids.push_back(quick.newVariable());
      steps.newVariable();
    }
    std::vector<StringValue> heldQuick, heldSteps;
    int quickWays = 0;
    uint32_t seed = capacity;
    for (int request = 0; request < 4000; ++request) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = seed >> 8;
      const VariableId target = ids[r % ids.size()];
      auto both = [&](auto&& act) {
        base::RuntimeError a = raisedBy([&] { act(quick, heldQuick); });
        base::RuntimeError b = raisedBy([&] { act(steps, heldSteps); });
        ASSERT_EQ(a, b) << "request " << request;
      };
      switch (r / 8 % 8) {
        case 0:
        case 1: {  // a line read into the variable
          std::string line = pattern(request, r / 64 % (r % 7 == 0 ? 900 : 90));
          base::RuntimeError a = raisedBy([&] { quick.assignBytes(target, bytesOf(line)); });
          base::RuntimeError b = raisedBy([&] { assignString(steps, steps.temporaryFrom(bytesOf(line)), target); });
          ASSERT_EQ(a, b) << "request " << request;
          break;
        }
        case 2:
        case 3:  // a temporary held, taking a slot and space; at times every slot is taken
          both([&](StringStore& store, std::vector<StringValue>& held) {
            if (held.size() < temporarySlotCount) held.push_back(spaces(store, r / 64 % 9 + 1));
          });
          break;
        case 4:  // one let go, leaving a hole
          both([&](StringStore& store, std::vector<StringValue>& held) {
            if (held.empty()) return;
            std::size_t which = r / 64 % held.size();
            store.release(held[which]);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(which));
          });
          break;
        default: {  // the pad
          auto count = static_cast<int16_t>(r % 11 == 0 ? r / 64 % 40000 : r / 64 % 40);
          bool quickWay = true;
          auto noted = [&](PadStep step) { quickWay = quickWay && step != PadStep::join; };
          base::RuntimeError a = raisedBy([&] { padLine(quick, target, count, noted); });
          quickWays += quickWay ? 1 : 0;
          base::RuntimeError b = raisedBy(
              [&] { assignString(steps, concat(steps, spaces(steps, count), steps.variable(target)), target); });
          ASSERT_EQ(a, b) << "request " << request;
          // A failed step leaves its blanks behind; the run time abandons them with the statement.
          if (a != 0) {
            quick.releaseAllTemporaries();
            steps.releaseAllTemporaries();
            heldQuick.clear();
            heldSteps.clear();
          }
          break;
        }
      }
      ASSERT_TRUE(quick.sameValues(steps)) << "capacity " << capacity << ", request " << request;
    }
    EXPECT_GT(quickWays, 100) << "capacity " << capacity;
  }
}

// The pad's join in place gives what the plain join gives: the same padded line, the same
// free bytes, the same errors, whatever the store holds. Only where the blocks lie differs.
TEST(PadLine, TheJoinInPlaceGivesWhatThePlainJoinGives) {
  for (uint32_t capacity : {1024u, 4096u}) {
    StringStore pad(capacity);
    StringStore plain(capacity);
    const VariableId line = pad.newVariable();
    plain.newVariable();
    std::vector<StringValue> heldPad, heldPlain;
    uint32_t seed = capacity + 1;
    for (int request = 0; request < 3000; ++request) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = seed >> 8;
      const std::string read = pattern(request, r / 64 % (r % 5 == 0 ? 700 : 60));
      const auto count = static_cast<int16_t>(r / 16 % 30);
      auto both = [&](auto&& act) {
        const base::RuntimeError a = raisedBy([&] { act(pad, heldPad, true); });
        const base::RuntimeError b = raisedBy([&] { act(plain, heldPlain, false); });
        ASSERT_EQ(a, b) << "request " << request;
        if (a != 0) {
          pad.releaseAllTemporaries();
          plain.releaseAllTemporaries();
          heldPad.clear();
          heldPlain.clear();
        }
      };
      both([&](StringStore& store, std::vector<StringValue>& held, bool) {
        if (r % 3 == 0 && held.size() + 2 < temporarySlotCount) held.push_back(spaces(store, r / 8 % 50 + 1));
        if (r % 4 == 0 && !held.empty()) {
          store.release(held.front());
          held.erase(held.begin());
        }
        store.assignBytes(line, bytesOf(read));
      });
      both([&](StringStore& store, std::vector<StringValue>&, bool inPlace) {
        auto ignored = [](PadStep) {};
        if (inPlace)
          detail::padInThreeSteps(store, line, count, ignored);
        else
          assignString(store, concat(store, spaces(store, count), store.variable(line)), line);
      });
      ASSERT_EQ(valueOf(pad, line), valueOf(plain, line)) << "request " << request;
      ASSERT_EQ(pad.freeBytes(), plain.freeBytes()) << "request " << request;
      ASSERT_EQ(pad.liveTemporaries(), plain.liveTemporaries()) << "request " << request;
    }
  }
}

// The steps are told of as they begin, the one request as the assignment; the errors are
// the steps' own, and a failed step takes nothing more than a new temporary would: without
// a free slot for the join (16), without room (14).
TEST(PadLine, TellsItsStepsAndFailsAsTheStepsDo) {
  struct Case {
    const char* what;
    uint32_t capacity;
    std::string line;
    int heldSlots;
    int16_t count;
    std::vector<PadStep> steps;
    base::RuntimeError raised;
  } cases[] = {
      {"one request", 4096, "text", 0, 3, {PadStep::assignment}, 0},
      {"an empty line in one request", 4096, "", 0, 3, {PadStep::assignment}, 0},
      {"no blanks", 4096, "text", 0, 0, {PadStep::join, PadStep::assignment}, 0},
      {"a negative count", 4096, "text", 0, -1, {}, error::illegalFunctionCall},
      {"no slot for the blanks", 4096, "text", temporarySlotCount, 3, {}, error::stringFormulaTooComplex},
      {"no slot for the join",
       4096,
       "text",
       temporarySlotCount - 1,
       3,
       {PadStep::join},
       error::stringFormulaTooComplex},
      {"no room for the join", 512, std::string(300, 'x'), 0, 3, {PadStep::join}, error::outOfStringSpace},
      {"past 32,767 bytes",
       programStoreCapacity,
       std::string(32766, 'x'),
       0,
       2,
       {PadStep::join},
       error::illegalFunctionCall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StringStore store(c.capacity);
    VariableId line = store.newVariable();
    assign(store, line, c.line);
    for (int i = 0; i < c.heldSlots; ++i) spaces(store, 1);
    const uint32_t freeBefore = store.freeBytes();
    std::vector<PadStep> told;
    EXPECT_EQ(raisedBy([&] { padLine(store, line, c.count, [&](PadStep step) { told.push_back(step); }); }), c.raised);
    EXPECT_EQ(told, c.steps);
    if (c.raised == 0) {
      EXPECT_EQ(valueOf(store, line), std::string(static_cast<std::size_t>(c.count), ' ') + c.line);
      EXPECT_EQ(store.liveTemporaries(), c.heldSlots);
      continue;
    }
    EXPECT_EQ(valueOf(store, line), c.line);
    // What a failed join leaves is its blanks, which the run time abandons with the statement.
    const bool blanksLeft = !c.steps.empty();
    EXPECT_EQ(store.liveTemporaries(), c.heldSlots + (blanksLeft ? 1 : 0));
    EXPECT_EQ(store.freeBytes(), freeBefore - (blanksLeft ? detail::blockBytes(static_cast<uint16_t>(c.count)) : 0));
  }
}

}  // namespace
}  // namespace indenter::values
