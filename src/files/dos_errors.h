#pragma once

// The translation of DOS failures into run-time errors.

#include <cstdint>

#include "base/errors.h"
#include "platform/platform.h"

namespace indenter::files {

// Access denied: 70 for a sharing or lock violation on DOS 3 or later, else 75.
base::RuntimeError accessDeniedRule(platform::Version version, const platform::Outcome& outcome);

// The error for a critical error that arose inside a DOS call.
base::RuntimeError criticalErrorFor(platform::Version version, const platform::Outcome& outcome);

// The error for a DOS read, write or close that failed on a channel.
base::RuntimeError transferErrorFor(platform::Version version, const platform::Outcome& outcome, bool characterDevice);

}  // namespace indenter::files
