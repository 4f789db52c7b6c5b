#pragma once

// The DOS names of one directory's entries: the rules that give them, the names given during
// the run, which hold until it ends, and what a typed component reaches among them. Both
// drives name their entries through it.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace indenter::platform {

// The DOS names of host entries met together, in the order given: a valid 8.3 name as
// itself in upper case, any other one (or one differing from an earlier name only in
// case) an alias NAME~N.EXT numbered in ascending byte order of the host names. No name
// in `reserved` is given.
std::vector<std::string> dosNamesFor(const std::vector<std::string>& hostNames,
                                     const std::set<std::string>& reserved = {});

// A host entry and the DOS name it was given (or a host name given one before it exists, to be
// created under it). An alias is worked out when it is first
// asked for, from what held when the entry was met; until then `dosName` is empty.
struct GivenName {
  std::string_view hostName;  // kept by the directory's names
  std::string dosName;
  uint64_t lastRead = 0;  // the read of the directory that last met the entry
};

// One entry of a directory as read from the host.
struct ReadEntry {
  std::string_view hostName;
  unsigned char type = 0;  // the host's file type from the read, 0 when unknown
  GivenName* given = nullptr;
};

// The given names by one of their names, in one array of slots (open addressing): a
// directory of many entries is met without a node allocated for each.
class NameIndex {
 public:
  explicit NameIndex(bool byDosName) : byDosName_(byDosName) {}
  GivenName* find(std::string_view name) const;
  // `given` must not be in the index under its name yet.
  void insert(GivenName* given);
  void erase(std::string_view name);
  void reserve(std::size_t count);
  bool empty() const { return live_ == 0; }

 private:
  struct Slot {
    std::size_t hash = 0;
    GivenName* given = nullptr;  // null when never used, `&erased_` when emptied
  };
  std::string_view nameOf(const GivenName& given) const { return byDosName_ ? given.dosName : given.hostName; }
  std::size_t slotOf(std::string_view name, std::size_t hash) const;
  void grow(std::size_t slots);

  static GivenName erased_;
  bool byDosName_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;  // slots holding a name or emptied
  std::size_t live_ = 0;
};

class DirectoryNames {
 public:
  explicit DirectoryNames(const std::set<std::string>& reserved = {});
  DirectoryNames(const DirectoryNames&) = delete;
  DirectoryNames& operator=(const DirectoryNames&) = delete;

  // One read of the directory, numbered `read`: an entry met before keeps its name, the
  // others get theirs together, as dosNamesFor gives them with every name given in the
  // directory during the run reserved. Sets each entry's `given`. `listing` is the read's
  // bytes as the host gave them, or empty: with them, an entry that stands where the last
  // read had the same host name is not looked up.
  void meet(std::string_view listing, std::span<ReadEntry> entries, uint64_t read);
  // A new entry answers to the DOS name it was created under; the entry that had that name,
  // gone, loses it and gets a new one should it come back.
  void remember(std::string_view hostName, std::string_view dosName);

  // Null when none was given. By DOS name, an alias not yet worked out is found as well.
  GivenName* byHost(std::string_view hostName) const;
  GivenName* byDos(std::string_view dosName);
  // The DOS name, worked out now when it is an alias still to come.
  const std::string& nameOf(GivenName& given);
  // Every alias still to come worked out.
  void giveAliases();

  // What a typed component reaches among `entries`, this directory's read numbered `read`,
  // which meet has named. Read by the DOS rules: the entry given that DOS name, or nothing
  // when the name was given to an entry that is gone; failing that, the entry whose whole
  // name is the component in upper case. Read as a host name: the entry of exactly that name,
  // else the first in byte order that equals it without regard to ASCII case, else the name
  // given before its entry was made. Null for none.
  GivenName* reach(std::span<const ReadEntry> entries, uint64_t read, std::string_view component);
  // The DOS name an entry of this host name has, or gets now, before it is created: the name
  // a create under it makes, the same until the run ends.
  const std::string& nameFor(std::string_view hostName);

 private:
  GivenName& give(std::string_view hostName, std::string dosName, uint64_t read);
  std::string alias(std::string_view hostName);
  std::string_view keep(std::string_view hostName);

  // Never shrink, nor move what they hold: the maps point into them.
  std::deque<GivenName> given_;
  std::vector<std::unique_ptr<char[]>> hostNameBlocks_;
  char* blockAt_ = nullptr;
  std::size_t blockLeft_ = 0;
  NameIndex byHost_{false};
  NameIndex byDos_{true};
  // Per alias stem and extension, the first number that may be free: every one below it is
  // taken, and names once given stay taken, so a directory of many similar names is
  // numbered in one pass however it grows.
  std::unordered_map<std::string, unsigned> nextNumber_;
  std::string lastKey_;  // the key of the last alias, and its number, which a rehash keeps in place
  unsigned* lastNext_ = nullptr;
  // The entries of each read that wait for their aliases, the earliest read first. Every
  // alias holds a "~" and a valid 8.3 name without one never takes an alias's place, so
  // they wait until a name with a "~" is asked for or given.
  std::vector<std::vector<GivenName*>> waiting_;
  // What the last read's entries were given, in its order, and those of them whose names a
  // create has given away since.
  std::vector<GivenName*> lastGiven_;
  std::vector<GivenName*> givenAway_;
};

}  // namespace indenter::platform
