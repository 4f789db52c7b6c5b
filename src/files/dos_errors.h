#pragma once

// The translation of DOS failures into run-time errors.

#include <cstdint>

#include "base/errors.h"
#include "platform/platform.h"

namespace indenter::files {

// Access denied: "Permission denied" (70) for a sharing or lock violation on DOS 3 or later, else
// "Path/File access error" (75).
base::RuntimeError accessDeniedRule(platform::Version version, const platform::Outcome& outcome);

// The error for a critical error that arose inside a DOS call.
base::RuntimeError criticalErrorFor(platform::Version version, const platform::Outcome& outcome);

// The error for a DOS read, write or close that failed on a channel.
base::RuntimeError transferErrorFor(platform::Version version, const platform::Outcome& outcome, bool characterDevice);

// Raises the error of the critical error the outcome holds, after a disk reset when it was the
// write protection; returns when it holds none.
void checkCritical(platform::FileSystem& fs, platform::Version version, const platform::Outcome& outcome);
// Raises the error of a read, write or close that failed on a channel, after the disk reset of
// a write-protected disk.
[[noreturn]] void failTransfer(platform::FileSystem& fs, platform::Version version, const platform::Outcome& outcome,
                               bool characterDevice);

}  // namespace indenter::files
