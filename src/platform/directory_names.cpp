#include "platform/directory_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "platform/dos_characters.h"
#include "platform/dos_names.h"

namespace indenter::platform {

namespace {

// What each host byte becomes in an alias: 0 for one dropped (blanks and dots), "_" for a
// refused or non-ASCII one, a letter in upper case.
constexpr std::array<char, 256> aliasByte = [] {
  std::array<char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    auto byte = static_cast<uint8_t>(c);
    table[c] = c == ' ' || c == '.'                    ? '\0'
               : c >= 127 || refusedInStoredName(byte) ? '_'
                                                       : static_cast<char>(upperCase(byte));
  }
  return table;
}();

// The part of an alias made from host characters, a UTF-8 sequence counting as one.
std::string aliasCharacters(std::string_view text, std::size_t limit) {
  std::string out;
  bool inSequence = false;
  for (unsigned char c : text) {
    if (out.size() >= limit) break;
    if (c >= 0x80 && c < 0xC0 && inSequence) continue;
    inSequence = c >= 0xC0;
    if (char a = aliasByte[c]) out += a;
  }
  return out;
}

bool holdsTilde(std::string_view name) { return name.find('~') != std::string_view::npos; }

// Host names in ascending byte order. Names met together often share a long start, which a
// plain comparison would go through every time: the eight bytes after what they all share
// decide, packed into a word first byte highest, with zeros after a name's end.
void inByteOrder(std::vector<GivenName*>& names) {
  if (names.empty()) return;
  std::string_view first = names.front()->hostName;
  std::size_t shared = first.size();
  for (const GivenName* g : names) {
    std::string_view name = g->hostName;
    std::size_t length = std::min(shared, name.size());
    shared = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(length), name.begin()).first -
        first.begin());
  }
  struct Keyed {
    uint64_t key;
    GivenName* given;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(names.size());
  for (GivenName* g : names) {
    uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      std::size_t at = shared + i;
      uint64_t byte = at < g->hostName.size() ? static_cast<unsigned char>(g->hostName[at]) : 0;
      key |= byte << (56 - 8 * i);
    }
    keyed.push_back({key, g});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.given->hostName < b.given->hostName;
  });
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = keyed[i].given;
}

}  // namespace

GivenName NameIndex::erased_;

GivenName* NameIndex::find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slotOf(name, std::hash<std::string_view>{}(name))];
  return slot.given == &erased_ ? nullptr : slot.given;
}

void NameIndex::insert(GivenName* given) {
  if ((used_ + 1) * 2 > slots_.size()) grow(std::max<std::size_t>(16, (live_ + 1) * 4));
  std::size_t hash = std::hash<std::string_view>{}(nameOf(*given));
  // The first slot never used or emptied on the way; the name is not there.
  std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at].given != nullptr && slots_[at].given != &erased_) at = (at + 1) & mask;
  if (slots_[at].given == nullptr) ++used_;
  slots_[at] = {hash, given};
  ++live_;
}

void NameIndex::erase(std::string_view name) {
  if (slots_.empty()) return;
  Slot& slot = slots_[slotOf(name, std::hash<std::string_view>{}(name))];
  if (slot.given == nullptr || slot.given == &erased_) return;
  slot.given = &erased_;
  --live_;
}

void NameIndex::reserve(std::size_t count) {
  if (count * 2 > slots_.size()) grow(count * 2);
}

// The slot holding `name`, or the slot never used where it would go.
std::size_t NameIndex::slotOf(std::string_view name, std::size_t hash) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.given == nullptr) return at;
    if (slot.given != &erased_ && slot.hash == hash && nameOf(*slot.given) == name) return at;
  }
}

void NameIndex::grow(std::size_t slots) {
  std::size_t size = 16;
  while (size < slots) size *= 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{});
  used_ = 0;
  live_ = 0;
  for (const Slot& slot : old)
    if (slot.given != nullptr && slot.given != &erased_) {
      std::size_t at = slot.hash & (size - 1);
      while (slots_[at].given != nullptr) at = (at + 1) & (size - 1);
      slots_[at] = slot;
      ++used_;
      ++live_;
    }
}

std::vector<std::string> dosNamesFor(const std::vector<std::string>& hostNames, const std::set<std::string>& reserved) {
  DirectoryNames names(reserved);
  std::vector<ReadEntry> entries(hostNames.size());
  for (std::size_t i = 0; i < hostNames.size(); ++i) entries[i].hostName = hostNames[i];
  names.meet({}, entries, 1);
  std::vector<std::string> result;
  result.reserve(entries.size());
  for (const ReadEntry& e : entries) result.push_back(names.nameOf(*e.given));
  return result;
}

DirectoryNames::DirectoryNames(const std::set<std::string>& reserved) {
  // A reserved name belongs to no host entry.
  for (const std::string& dosName : reserved) {
    GivenName& g = given_.emplace_back(GivenName{{}, dosName, 0});
    byDos_.insert(&g);
  }
}

void DirectoryNames::meet(std::string_view listing, std::span<ReadEntry> entries, uint64_t read) {
  std::vector<std::size_t> shortNames;
  std::vector<std::size_t> aliased;
  bool tildeAsked = false;
  // The host lists an unchanged directory in the same order: an entry of the last read
  // where this one has the same host name holds the name found by that name, unless a
  // create gave it away since. A gone entry or a new one moves the match on.
  const bool matchLast = !listing.empty();
  std::size_t last = 0;
  auto lastMet = [&](std::string_view hostName) -> GivenName* {
    for (std::size_t ahead = last; ahead < lastGiven_.size() && ahead < last + 2; ++ahead) {
      GivenName* g = lastGiven_[ahead];
      if (g->hostName != hostName) continue;
      last = ahead + 1;
      return std::find(givenAway_.begin(), givenAway_.end(), g) == givenAway_.end() ? g : nullptr;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    GivenName* known = matchLast ? lastMet(entries[i].hostName) : nullptr;
    if (known == nullptr) known = byHost_.find(entries[i].hostName);
    if (known != nullptr) {
      known->lastRead = read;
      entries[i].given = known;
    } else if (dosNames::isShortName(entries[i].hostName)) {
      shortNames.push_back(i);
      tildeAsked = tildeAsked || holdsTilde(entries[i].hostName);
    } else {
      aliased.push_back(i);
    }
  }
  // Aliases met earlier come before a valid 8.3 name that could take one's place.
  if (tildeAsked) giveAliases();
  // Each valid 8.3 name the first of its case twins, in byte order, to ask for its name.
  std::sort(shortNames.begin(), shortNames.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].hostName < entries[b].hostName; });
  for (std::size_t i : shortNames) {
    std::string name = dosNames::upper(std::string(entries[i].hostName));
    if (byDos_.find(name) != nullptr) {
      aliased.push_back(i);
      continue;
    }
    entries[i].given = &give(entries[i].hostName, std::move(name), read);
  }
  if (!aliased.empty()) {
    byHost_.reserve(given_.size() + aliased.size());
    std::vector<GivenName*>& waiting = waiting_.emplace_back();
    waiting.reserve(aliased.size());
    for (std::size_t i : aliased) waiting.push_back(entries[i].given = &give(entries[i].hostName, {}, read));
  }
  givenAway_.clear();
  lastGiven_.clear();
  if (!matchLast) return;
  lastGiven_.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) lastGiven_[i] = entries[i].given;
}

void DirectoryNames::remember(std::string_view hostName, std::string_view dosName) {
  if (byHost_.find(hostName) != nullptr) return;
  if (holdsTilde(dosName)) giveAliases();
  if (GivenName* previous = byDos_.find(dosName)) {
    if (byHost_.find(previous->hostName) == previous) byHost_.erase(previous->hostName);
    byDos_.erase(dosName);
    givenAway_.push_back(previous);
  }
  give(hostName, std::string(dosName), 0);
}

GivenName* DirectoryNames::byHost(std::string_view hostName) const { return byHost_.find(hostName); }

GivenName* DirectoryNames::byDos(std::string_view dosName) {
  if (holdsTilde(dosName)) giveAliases();
  return byDos_.find(dosName);
}

const std::string& DirectoryNames::nameOf(GivenName& given) {
  if (given.dosName.empty()) giveAliases();
  return given.dosName;
}

void DirectoryNames::giveAliases() {
  // Each read's entries in byte order, after the reads before it, as they were met.
  for (std::vector<GivenName*>& waiting : waiting_) {
    byDos_.reserve(given_.size());
    inByteOrder(waiting);
    for (GivenName* g : waiting) {
      g->dosName = alias(g->hostName);
      byDos_.insert(g);
    }
  }
  waiting_.clear();
}

std::string_view DirectoryNames::keep(std::string_view hostName) {
  if (hostName.size() > blockLeft_) {
    blockLeft_ = std::max<std::size_t>(64 * 1024, hostName.size());
    hostNameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(blockLeft_));
    blockAt_ = hostNameBlocks_.back().get();
  }
  hostName.copy(blockAt_, hostName.size());
  std::string_view kept(blockAt_, hostName.size());
  blockAt_ += hostName.size();
  blockLeft_ -= hostName.size();
  return kept;
}

GivenName* DirectoryNames::reach(std::span<const ReadEntry> entries, uint64_t read, std::string_view component) {
  if (dosNames::readByDosRules(component)) {
    if (GivenName* given = byDos(dosNames::normaliseComponent(std::string(component)))) return given;
    std::string typed = dosNames::upper(std::string(component));
    for (const ReadEntry& e : entries)
      if (dosNames::sameInUpperCase(e.hostName, typed)) return e.given;
    return nullptr;
  }
  GivenName* caseBlind = nullptr;
  for (const ReadEntry& e : entries) {
    if (e.hostName == component) return e.given;
    if ((caseBlind == nullptr || e.hostName < caseBlind->hostName) && dosNames::sameInUpperCase(e.hostName, component))
      caseBlind = e.given;
  }
  if (caseBlind != nullptr) return caseBlind;
  GivenName* given = byHost(component);
  return given != nullptr && given->lastRead != read ? given : nullptr;
}

const std::string& DirectoryNames::nameFor(std::string_view hostName) {
  if (GivenName* known = byHost(hostName)) return nameOf(*known);
  giveAliases();
  std::string name = dosNames::upper(std::string(hostName));
  if (!dosNames::isShortName(hostName) || byDos_.find(name) != nullptr) name = alias(hostName);
  return give(hostName, std::move(name), 0).dosName;
}

GivenName& DirectoryNames::give(std::string_view hostName, std::string dosName, uint64_t read) {
  GivenName& g = given_.emplace_back(GivenName{keep(hostName), std::move(dosName), read});
  byHost_.insert(&g);
  if (!g.dosName.empty()) byDos_.insert(&g);
  return g;
}
std::string DirectoryNames::alias(std::string_view hostName) {
  std::size_t first = hostName.find_first_not_of('.');
  std::size_t dot = hostName.rfind('.');
  bool hasExtension = first != std::string_view::npos && dot != std::string_view::npos && dot > first;
  std::string base = aliasCharacters(hasExtension ? hostName.substr(0, dot) : hostName, 6);
  std::string extension = hasExtension ? aliasCharacters(hostName.substr(dot + 1), 3) : "";
  if (base.empty()) base = "_";
  std::string key = base;
  key += '.';
  key += extension;
  // Names in byte order mostly share their stem and extension with the one before.
  if (lastNext_ == nullptr || key != lastKey_) {
    lastNext_ = &nextNumber_[key];
    lastKey_ = std::move(key);
  }
  unsigned& next = *lastNext_;
  char candidate[32];
  for (unsigned number = std::max(next, 1u);; ++number) {
    char tail[16] = {'~'};
    std::size_t tailLength = static_cast<std::size_t>(std::to_chars(tail + 1, tail + sizeof tail, number).ptr - tail);
    // A tail of more than 8 characters keeps the whole stem, as the unsigned room wraps.
    std::size_t stem = std::min<std::size_t>(base.size(), 8 - tailLength);
    std::size_t length = base.copy(candidate, stem);
    std::memcpy(candidate + length, tail, tailLength);
    length += tailLength;
    if (!extension.empty()) {
      candidate[length++] = '.';
      length += extension.copy(candidate + length, extension.size());
    }
    std::string_view name(candidate, length);
    if (byDos_.find(name) == nullptr) {
      next = number + 1;
      return std::string(name);
    }
  }
}

}  // namespace indenter::platform
