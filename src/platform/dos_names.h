#pragma once

// The DOS name rules that the in-memory and the host drive share, so that both match,
// order and refuse names alike.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace indenter::platform::dosNames {

// A DOS path taken apart; the last component is the name and may be empty.
struct DosPath {
  char drive = 0;       // upper case, 0 when the path names none
  bool rooted = false;  // begins with a separator after the drive
  std::vector<std::string> components;
};

// Splits at both "\" and "/", as DOS accepts either.
DosPath splitPath(const std::string& path);

std::string upper(std::string text);
// Whether two names are the same by the ASCII upper-casing DOS names use.
bool sameInUpperCase(std::string_view a, std::string_view b);
bool hasWildcard(const std::string& name);

// A name DOS can hold as it is: 1-8 characters, optionally a dot and 1-3 more, ASCII,
// none of the characters DOS refuses. Letter case does not matter.
bool isShortName(std::string_view name);

// How a typed path component is read. By the DOS rules (case-blind, 8.3 names and aliases):
// a name DOS can hold as it is, also with a dot and an empty extension ("NOEXT."), one
// holding "*" or "?", "." and "..", and the empty one. Any other component is a host name,
// exactly as typed: DOS would cut it to 8.3 or refuse it, and on the host that would name
// another file ("paper.text" as PAPER.TEX) or none.
bool readByDosRules(std::string_view component);
// Why a component read as a host name is refused: a control character, only dots, or more
// than a host name holds.
bool refusedHostName(std::string_view component);

// The component as DOS stores it: upper case, name cut to 8 and extension to 3, no dot
// before an empty extension.
std::string normaliseComponent(const std::string& component);

// The 11-character form DOS compares, blanks filling both parts; "*" becomes "?" to the
// end of its part.
std::string fcbForm(const std::string& name);
bool matchesPattern(const std::string& pattern, const std::string& name);
// The same against a pattern already in that form, for a search that tries many names.
bool matchesForm(const std::string& patternForm, const std::string& name);

// CON, NUL, PRN (as LPT1), AUX (as COM1), LPT1-3, COM1-4: the device a last component
// opens whatever its directory, when it is the whole component, without an extension
// ("nul.txt" is a file); empty when it names none.
std::string deviceName(const std::string& component);

// Find-first's attribute test: hidden, system and directory entries only when asked.
bool attributesSelected(uint8_t entryAttributes, uint8_t searchAttributes);

// "." and ".." first, then directories, then files, each by name.
void sortForListing(std::vector<FoundEntry>& entries);

// What a search of a directory other than the root finds first: "." and "..", where the
// pattern matches them and directories are asked for.
void addDotEntries(const std::string& pattern, uint8_t searchAttributes, std::vector<FoundEntry>& found);
// Find-first's end: the entries in listing order, the first of them in the buffer; 18 when
// there is none.
Outcome firstFound(std::vector<FoundEntry> found, FindBuffer& buffer);
// Find-next: the next entry in the buffer; 18 past the last.
Outcome nextFound(FindBuffer& buffer);

}  // namespace indenter::platform::dosNames
