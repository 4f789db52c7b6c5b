#pragma once

// Deletion by pattern and the directory listing.

#include <cstdint>

#include "console/console.h"
#include "files/channel_table.h"
#include "platform/platform.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::files {

// Whether a delete removes the files it finds, or only checks them as it would before removing.
enum class Removal : uint8_t { removed, checked };

class Directory {
 public:
  // `channels`: a file that a channel holds is not deleted.
  Directory(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
            platform::Version dosVersion, const ChannelTable& channels);

  // Deletes (or checks) every file the pattern matches. Raises "Bad file name" (64), "Device
  // unavailable" (68), "File not found" (53) (nothing matches, or a file went meanwhile), "File
  // already open" (55), "Path/File access error" (75), also when the files are only checked; the
  // errors tell the name.
  void deleteFiles(const values::StringValue& name, Removal removal = Removal::removed);
  // The current directory's name, the matching entries four to a row, and the free bytes. Raises
  // "Bad file name" (64), "Device unavailable" (68), "File not found" (53) (nothing matches).
  void listDirectory(const values::StringValue& pattern);

 private:
  void deleteNamedFiles(const values::StringValue& name, Removal removal);

  platform::FileSystem& fs_;
  console::Console& console_;
  values::StringStore& store_;
  platform::Version version_;
  const ChannelTable& channels_;
  platform::FindBuffer findBuffer_;
};

}  // namespace indenter::files
