/*
 * Applies the DOS name rules to plain strings and entry lists without touching any file system; a
 * search's state lives in the caller's FindBuffer. A typed path is taken apart by splitPath, its
 * components are judged by readByDosRules or refusedHostName, and those DOS can read take their
 * stored form from normaliseComponent. A search compares 11-character forms and hands its matches
 * to firstFound, which sorts them once, so nextFound only has to step through the list.
 */
#include "platform/dos_names.h"

#include <algorithm>

#include "platform/dos_characters.h"

namespace indenter::platform::dosNames {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosPath splitPath(const std::string& path) {
  DosPath result;
  std::size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    result.drive = upperCase(path[0]);
    at = 2;
  }
  result.rooted = at < path.size() && isSeparator(path[at]);
  if (result.rooted) ++at;
  std::string part;
  for (; at < path.size(); ++at) {
    if (isSeparator(path[at])) {
      if (!part.empty()) result.components.push_back(part);
      part.clear();
    } else {
      part += path[at];
    }
  }
  // Pushed even when empty, so components always has a last element and callers may take back()
  // unchecked. "A\" gives "A" and "", while a doubled separator in the middle adds nothing.
  result.components.push_back(part);
  return result;
}

std::string upper(std::string text) {
  for (char& c : text) c = upperCase(c);
  return text;
}

bool sameInUpperCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  return true;
}

bool hasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

bool isShortName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::size_t baseLength = dot == std::string_view::npos ? name.size() : dot;
  if (baseLength < 1 || baseLength > 8) return false;
  if (dot != std::string_view::npos) {
    std::size_t extensionLength = name.size() - dot - 1;
    if (extensionLength < 1 || extensionLength > 3) return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == dot) continue;
    auto c = static_cast<unsigned char>(name[i]);
    // The dot test catches a second dot: in "A.B.C" the extension "B.C" passes the length check
    // and is refused only here.
    if (c == ' ' || c >= 127 || c == '.' || refusedInStoredName(c)) return false;
  }
  return true;
}

bool readByDosRules(std::string_view component) {
  if (component.empty() || component == "." || component == ".." ||
      component.find_first_of("*?") != std::string_view::npos)
    return true;
  // "NAME." is NAME, as DOS reads it.
  if (component.size() >= 2 && component.back() == '.' && component.find('.') == component.size() - 1)
    component.remove_suffix(1);
  return isShortName(component);
}

bool refusedHostName(std::string_view component) {
  constexpr std::size_t longestHostName = 255;
  return component.size() > longestHostName || component.find_first_not_of('.') == std::string_view::npos ||
         std::any_of(component.begin(), component.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

std::string normaliseComponent(const std::string& component) {
  if (component == "." || component == "..") return component;
  std::string name = upper(component);
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) return name.substr(0, 8);
  // A dot with nothing after it starts an empty extension: "NOEXT." is NOEXT.
  if (dot + 1 == name.size()) return name.substr(0, std::min<std::size_t>(dot, 8));
  // "longname1.text" becomes "LONGNAME.TEX".
  return name.substr(0, std::min<std::size_t>(dot, 8)) + "." + name.substr(dot + 1, 3);
}

std::string fcbForm(const std::string& name) {
  std::string form(11, ' ');
  // Without this case the fills would stop at the dots and leave both parts blank, so "." and ".."
  // would look alike.
  if (name == "." || name == "..") {
    form.replace(0, name.size(), name);
    return form;
  }
  std::size_t i = 0;
  auto fill = [&](std::size_t from, std::size_t end) {
    std::size_t at = from;
    // Both fills share i, so the second goes on after the dot. Characters beyond a full part are
    // read and dropped, and so is whatever follows a "*": "A*B.C" gives "A", seven "?", then "C"
    // and two blanks.
    for (; i < name.size() && name[i] != '.'; ++i) {
      if (name[i] == '*') {
        while (at < end) form[at++] = '?';
      } else if (at < end) {
        form[at++] = upperCase(name[i]);
      }
    }
  };
  fill(0, 8);
  if (i < name.size()) {
    ++i;  // the dot
    fill(8, 11);
  }
  return form;
}

bool matchesPattern(const std::string& pattern, const std::string& name) { return matchesForm(fcbForm(pattern), name); }

bool matchesForm(const std::string& patternForm, const std::string& name) {
  std::string n = fcbForm(name);
  // A "?" also matches a blank, so "A?.TXT" finds "A.TXT".
  for (std::size_t i = 0; i < patternForm.size(); ++i)
    if (patternForm[i] != '?' && patternForm[i] != n[i]) return false;
  return true;
}

std::string deviceName(const std::string& component) {
  if (!readByDosRules(component)) return {};
  std::string base = normaliseComponent(component);
  if (base == "PRN") return "LPT1";
  if (base == "AUX") return "COM1";
  for (const char* device : {"CON", "NUL", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"})
    if (base == device) return base;
  return {};
}

bool attributesSelected(uint8_t entryAttributes, uint8_t searchAttributes) {
  constexpr uint8_t special = attribute::hidden | attribute::system | attribute::directory;
  // Keeps the special bits that the entry has and the search did not ask for; one is enough to
  // leave the entry out. Read-only and archive are not in the mask, so they hide nothing.
  return (entryAttributes & special & ~searchAttributes) == 0;
}

void sortForListing(std::vector<FoundEntry>& entries) {
  auto rank = [](const FoundEntry& e) {
    if (e.name == ".") return 0;
    if (e.name == "..") return 1;
    return (e.attribute & attribute::directory) ? 2 : 3;
  };
  // Two 8-byte words hold 16 bytes; a single longer name sends the whole list to the string sort,
  // which follows the same order.
  bool packable = std::all_of(entries.begin(), entries.end(), [](const FoundEntry& e) { return e.name.size() <= 16; });
  if (!packable) {
    std::sort(entries.begin(), entries.end(), [&](const FoundEntry& a, const FoundEntry& b) {
      int ra = rank(a);
      int rb = rank(b);
      return ra != rb ? ra < rb : a.name < b.name;
    });
    return;
  }
  // A DOS name packed into two words, first byte highest and zeros after its end, orders as
  // its bytes do: no name holds a zero byte.
  struct Key {
    uint64_t high = 0;
    uint64_t low = 0;
    uint32_t rank = 0;
    uint32_t index = 0;
  };
  std::vector<Key> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    Key& k = keys[i];
    for (std::size_t j = 0; j < 16; ++j) {
      // The unsigned cast keeps a byte above 127 from spreading its sign over the word, and agrees
      // with how std::string compares.
      uint64_t byte = j < name.size() ? static_cast<unsigned char>(name[j]) : 0;
      (j < 8 ? k.high : k.low) |= byte << (56 - 8 * (j % 8));
    }
    k.rank = static_cast<uint32_t>(rank(entries[i]));
    k.index = static_cast<uint32_t>(i);
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.high != b.high) return a.high < b.high;
    return a.low < b.low;
  });
  std::vector<FoundEntry> sorted;
  sorted.reserve(entries.size());
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

void addDotEntries(const std::string& pattern, uint8_t searchAttributes, std::vector<FoundEntry>& found) {
  if ((searchAttributes & attribute::directory) == 0) return;
  // "*.*" becomes eleven "?" and matches both; "*.TXT" matches neither, as their extension is
  // blank.
  for (const char* dots : {".", ".."})
    if (matchesPattern(pattern, dots)) found.push_back({attribute::directory, dots, 0});
}

// Reading starts at buffer.next, which is not reset here, so the caller must pass a buffer that is
// still at its start.
Outcome firstFound(std::vector<FoundEntry> found, FindBuffer& buffer) {
  if (found.empty()) return Outcome::failure(dosError::noMoreFiles);
  sortForListing(found);
  buffer.remaining = std::move(found);
  return nextFound(buffer);
}

Outcome nextFound(FindBuffer& buffer) {
  // Past the last entry the buffer keeps the one found before.
  if (buffer.next >= buffer.remaining.size()) return Outcome::failure(dosError::noMoreFiles);
  buffer.entry = buffer.remaining[buffer.next++];
  return {};
}

}  // namespace indenter::platform::dosNames
