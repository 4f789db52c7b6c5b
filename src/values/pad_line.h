#pragma once

// The pad of the conversion loop: blanks put in front of a line, as its three statements
// would put them, usually in one request.

#include <cstdint>

#include "values/string_operations.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::values {

// The steps of a pad that its caller is told of as they begin, to tell their errors apart.
enum class PadStep : uint8_t { join, assignment };

// n blanks in front of the variable's bytes: the blanks (spaces), their join to the line
// (concat) and the assignment to the variable (assignString), each with its own errors:
// "Illegal function call" (5) for n < 0 or a padded line past 32,767 bytes, "Out of string
// space" (14), "String formula too complex" (16). `stepBegins` is told of the join and of the
// assignment as each begins. Where the blanks would be made in the open space and the line
// joined to them there, one request leaves the store exactly as the three steps would; it
// counts as the assignment.
template <class StepBegins>
void padLine(StringStore& store, VariableId target, int16_t n, StepBegins&& stepBegins) {
  if (n > 0 && store.prefixBlanks(target, static_cast<uint16_t>(n))) {
    stepBegins(PadStep::assignment);
    return;
  }
  detail::padInThreeSteps(store, target, n, stepBegins);
}

namespace detail {

// The blanks just made are usually the last block: the line is joined to them where they lie
// when that changes nothing else the join would.
template <class StepBegins>
void padInThreeSteps(StringStore& store, VariableId target, int16_t n, StepBegins& stepBegins) {
  StringValue blanks = spaces(store, n);
  stepBegins(PadStep::join);
  const StringValue line = store.variable(target);
  StringValue padded;
  if (!blanks.isTemporary() || line.length() == 0 || !store.appendInPlace(blanks, store.bytes(line), padded))
    padded = concat(store, blanks, line);
  stepBegins(PadStep::assignment);
  assignString(store, padded, target);
}

}  // namespace detail
}  // namespace indenter::values
