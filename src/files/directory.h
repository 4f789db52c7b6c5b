#pragma once

// Deletion by pattern and the directory listing.

#include <cstdint>
#include <string>

#include "console/console.h"
#include "files/channel_table.h"
#include "platform/platform.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::files {

// Whether a delete removes the files it finds, or only checks them as it would before removing.
enum class Removal : uint8_t { removed, checked };
// What a delete that finds no file does: raises "File not found" (53); or, in the trial of an
// output name, passes, since what it was to check is gone (another run may have taken it).
enum class Gone : uint8_t { notFound, passes };

class Directory {
 public:
  // `channels`: a file that a channel holds is not deleted.
  Directory(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
            platform::Version dosVersion, const ChannelTable& channels);

  // Deletes (or checks) every file the pattern matches. Raises "Bad file name" (64), "Device
  // unavailable" (68), "File not found" (53) (nothing matches, or a file went meanwhile, unless
  // that passes), "File already open" (55), "Path/File access error" (75), also when the files are
  // only checked, and "Permission denied" (70) for a file that another program holds; the errors
  // tell the name.
  void deleteFiles(const values::StringValue& name, Removal removal = Removal::removed, Gone gone = Gone::notFound);
  // The current directory's name, the matching entries four to a row, and the free bytes. Raises
  // "Bad file name" (64), "Device unavailable" (68), "File not found" (53) (nothing matches).
  void listDirectory(const values::StringValue& pattern);

 private:
  void deleteNamedFiles(const values::StringValue& name, Removal removal, Gone gone);
  // Whether a search for the path that found nothing met no file of any kind.
  bool isGone(const std::string& path, const platform::Outcome& found);

  platform::FileSystem& fs_;
  console::Console& console_;
  values::StringStore& store_;
  platform::Version version_;
  const ChannelTable& channels_;
  platform::FindBuffer findBuffer_;
};

}  // namespace indenter::files
