// The channels on the host's drive, where the drive in memory cannot stand in: a file too
// large to keep in memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "console/console.h"
#include "files/channel_table.h"
#include "platform/fake/fake_platform.h"
#include "platform/host/host_file_system.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::files {
namespace {

namespace fs = std::filesystem;

// A fresh working directory for the drive's C:\, left and removed at the end.
struct WorkingDirectory {
  WorkingDirectory() {
    std::random_device random;
    path = fs::path("/tmp") / ("h" + std::to_string(1000000 + random() % 9000000));
    fs::create_directories(path);
    fs::current_path(path);
  }
  ~WorkingDirectory() {
    fs::current_path(saved);
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path saved = fs::current_path();
  fs::path path;
};

// A file that ends past 2 GiB (sparse, so it costs no room) is appended to where its text
// ends, at the Ctrl-Z in its last 128 bytes, as a small one is.
TEST(HostChannels, AFilePastTwoGibIsAppendedToAtItsCtrlZ) {
  WorkingDirectory here;
  constexpr uint64_t textEnd = (uint64_t{1} << 31) + 1000;
  const std::string tail = "last line\r\n\x1aold";
  {
    int fd = open("big.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const auto at = static_cast<off_t>(textEnd - 11);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  {
    platform::fake::FakePlatform platform;
    platform::host::HostFileSystem drive;
    values::StringStore store{200000};
    console::Console console{platform.display, platform.handles, store};
    ChannelTable channels(drive, console, store, {5, 0}, 65536);
    console.initConsole();
    const std::string name = "big.txt";
    const std::string more = "more";
    auto literal = [](const std::string& text) {
      return values::StringValue::literal(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<uint16_t>(text.size()));
    };
    channels.openChannel(literal(name), 1, -1, mode::append);
    channels.selectOutputChannel(1);
    console.printLine(literal(more));
    const int16_t numbers[] = {1};
    channels.closeChannels(numbers);
  }
  EXPECT_EQ(fs::file_size("big.txt"), textEnd + 6);
  std::string end(17, '\0');
  int fd = open("big.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pread(fd, end.data(), end.size(), static_cast<off_t>(textEnd - 11)), 17);
  close(fd);
  EXPECT_EQ(end, "last line\r\nmore\r\n");
}

}  // namespace
}  // namespace indenter::files
