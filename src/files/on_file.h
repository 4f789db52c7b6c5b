#pragma once

// The name an error of a file operation tells.

#include <string_view>
#include <type_traits>

#include "base/errors.h"

namespace indenter::files {

// Runs `body`, which works on the file of that name; an error it raises tells the name,
// unless a step within has told one already. `name` is the name, or what gives it: it is
// asked only when an error passes.
template <class Name, class Body>
decltype(auto) onFile(Name&& name, Body&& body) {
  try {
    return body();
  } catch (base::ErrorSignal& signal) {
    if (signal.file.empty()) {
      if constexpr (std::is_invocable_v<Name>)
        signal.file = name();
      else
        signal.file = name;
    }
    throw;
  }
}

}  // namespace indenter::files
