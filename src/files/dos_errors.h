#pragma once

// The translation of DOS failures into run-time errors.

#include <cstdint>

#include "platform/platform.h"
#include "runtime/base/errors.h"

namespace indenter::files {

// Access denied: 70 for a sharing or lock violation on DOS 3 or later, else 75.
runtime::RuntimeError accessDeniedRule(platform::Version version, const platform::Outcome& outcome);

// The error for a critical error that arose inside a DOS call.
runtime::RuntimeError criticalErrorFor(platform::Version version, const platform::Outcome& outcome);

// The error for a DOS read, write or close that failed on a channel.
runtime::RuntimeError transferErrorFor(platform::Version version, const platform::Outcome& outcome,
                                       bool characterDevice);

}  // namespace indenter::files
