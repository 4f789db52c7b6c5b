#pragma once

// What a run-time service raises, for tests of any folder.

#include "base/errors.h"

namespace indenter::testing {

// The code an action raises, or 0 when it completes.
template <typename Action>
base::RuntimeError raisedBy(Action&& action) {
  try {
    action();
  } catch (const base::ErrorSignal& signal) {
    return signal.code;
  }
  return 0;
}

}  // namespace indenter::testing
