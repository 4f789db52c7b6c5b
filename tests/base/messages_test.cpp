// The message catalogue in its stored form.

#include "base/messages.h"

#include <gtest/gtest.h>

#include <string_view>

namespace indenter::base {
namespace {

// Walks the block by its layout: the 8-byte tag, then records of a two-byte id, low byte first,
// and a text ended by a NUL, up to the id 0xFFFF, which has no text.
TEST(MessageCatalogue, StoredFormHoldsSeventyFourRecordsInAscendingOrder) {
  std::string_view block = messageCatalogue();
  ASSERT_EQ(block.substr(0, 8), "<<FMSG>>");
  std::size_t at = 8;
  int records = 0;
  int previous = -1;
  for (;;) {
    // The casts keep a signed char from spreading its sign: bytes 0x01 and 0x80 give 0x8001.
    int id = static_cast<uint8_t>(block[at]) | static_cast<uint8_t>(block[at + 1]) << 8;
    at += 2;
    if (id == 0xFFFF) break;
    EXPECT_GT(id, previous);
    previous = id;
    std::size_t nul = block.find('\0', at);
    ASSERT_NE(nul, std::string_view::npos);
    at = nul + 1;
    ++records;
  }
  EXPECT_EQ(records, 74);
  EXPECT_EQ(at, block.size());
}

TEST(MessageCatalogue, LooksUpTextsByWidenedId) {
  struct Case {
    MessageId id;
    std::string_view text;
  } cases[] = {
      {53, "File not found"},
      {255, "Unprintable error"},
      {0x8001, "Bytes free\r"},
      {0x800D, "*Break*"},
      {0x9400, "No line number in "},
      {0x9802, "Out of memory"},
      {0x9A02, "R6002\r\n- floating point not loaded\r\n"},
      {0x9AFF, "\r\nrun-time error "},
  };
  for (const Case& c : cases) {
    auto text = lookupMessage(widenMessageId(c.id));
    // The assertion must come before the dereference, as an unknown id gives an empty result,
    // which the two lookups after the loop expect.
    ASSERT_TRUE(text) << c.id;
    EXPECT_EQ(*text, c.text) << c.id;
  }
  EXPECT_FALSE(lookupMessage(widenMessageId(1)));
  EXPECT_FALSE(lookupMessage(0x9A01));
}

}  // namespace
}  // namespace indenter::base
