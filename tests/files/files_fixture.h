/*
 * Gives each test a fresh fake platform with the console, channel table and directory built on it.
 * Tests set contents or faults on the platform, act through the helpers and then inspect the
 * platform or channels. Printing selects a channel and then goes through the console; reading
 * comes back as a plain string.
 */
#pragma once

// The file layer on the fake platform: an in-memory drive C:, a console and a store.

#include <gtest/gtest.h>

#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "console/console.h"
#include "files/channel_table.h"
#include "files/directory.h"
#include "platform/fake/fake_platform.h"
#include "support/bytes.h"
#include "support/raised.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::files::testing {

using indenter::testing::raisedBy;

using indenter::testing::bytesOf;

class FilesTest : public ::testing::Test {
 public:
  explicit FilesTest(uint32_t poolBytes = 65536)
      : channels(platform.files, console, store, {5, 0}, poolBytes),
        directory(platform.files, console, store, {5, 0}, channels) {
    console.initConsole();
  }

  // A literal whose bytes live as long as the fixture.
  values::StringValue name(std::string_view text) {
    // A deque keeps earlier elements in place as it grows; a vector could move short strings and
    // leave old literals pointing at freed memory.
    const std::string& kept = texts_.emplace_back(text);
    return values::StringValue::literal(reinterpret_cast<const uint8_t*>(kept.data()),
                                        static_cast<uint16_t>(kept.size()));
  }

  void open(std::string_view file, int16_t number, uint16_t modeWord, int16_t recordLength = -1) {
    // The record length goes before the mode here, the reverse of this helper's own order.
    channels.openChannel(name(file), number, recordLength, modeWord);
  }
  base::RuntimeError openError(std::string_view file, int16_t number, uint16_t modeWord, int16_t recordLength = -1) {
    return raisedBy([&] { open(file, number, modeWord, recordLength); });
  }
  void close(std::initializer_list<int16_t> numbers) {
    channels.closeChannels(std::span(numbers.begin(), numbers.size()));
  }

  std::string readLine(int16_t number) {
    channels.selectInputChannel(number);
    channels.readLine(line);
    // The bytes are copied out on return because the next call reads into the same line variable.
    auto bytes = store.bytes(store.variable(line));
    return std::string(bytes.begin(), bytes.end());
  }
  void print(int16_t number, std::string_view text) {
    channels.selectOutputChannel(number);
    console.printLine(name(text));
  }

  // Declaration order matters: console is built from platform and store, and channels from all
  // three.
  platform::fake::FakePlatform platform;
  values::StringStore store{200000};
  console::Console console{platform.display, platform.handles, store};
  ChannelTable channels;
  Directory directory;
  values::VariableId line = store.newVariable();

 private:
  std::deque<std::string> texts_;
};

}  // namespace indenter::files::testing
