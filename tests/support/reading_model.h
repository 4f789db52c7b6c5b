#pragma once

// The reading rules of a text file, plainly, as a model the tests and the fuzz targets hold
// the program to.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace indenter::testing {

inline constexpr std::size_t longestLine = 32766;

struct ModelResult {
  std::vector<std::string> lines;
  bool tooLong = false;  // the line after the last one passes 32,766 bytes
};

// A file whose first 64 KiB hold a bare LF (one not right after a CR), and no more CR LF
// pairs than bare LFs, was written on the host: each LF ends a line.
inline bool isHostTextFile(std::string_view contents) {
  constexpr std::size_t window = 64 * 1024;
  std::string_view start = contents.substr(0, std::min(contents.size(), window));
  std::size_t bare = 0;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (start[i] != '\n') continue;
    if (i > 0 && start[i - 1] == '\r')
      ++pairs;
    else
      ++bare;
  }
  return bare > 0 && bare >= pairs;
}

// Ctrl-Z ends the data and NUL is left out. By the DOS rules a CR ends a line and an LF right
// after it is used up; any other LF is data, and so is a CR straight after one. In a host text
// file an LF ends a line as well and is not stored.
inline ModelResult readByTheRules(std::string_view contents, bool hostText) {
  std::string_view data = contents.substr(0, contents.find('\x1A'));
  ModelResult result;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    bool afterLineFeed = false;
    while (at < data.size()) {
      char byte = data[at++];
      if (byte == '\0') {
        afterLineFeed = false;
      } else if (byte == '\n') {
        if (hostText) break;
        line += byte;
        afterLineFeed = true;
      } else if (byte == '\r' && !afterLineFeed) {
        if (at < data.size() && data[at] == '\n') ++at;
        break;
      } else {
        line += byte;
        afterLineFeed = false;
      }
    }
    if (line.size() > longestLine) {
      result.tooLong = true;
      return result;
    }
    result.lines.push_back(std::move(line));
  }
  return result;
}

}  // namespace indenter::testing
