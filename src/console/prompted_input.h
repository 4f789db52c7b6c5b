#pragma once

// Prompted input: shows a prompt, reads a reply, converts its items and hands the values
// over only when the whole reply is good; otherwise "Redo from start" and ask again.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "console/console.h"
#include "console/input_request.h"
#include "console/line_editor.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::console {

class PromptedInput {
 public:
  PromptedInput(Console& console, LineEditor& editor, values::StringStore& store);

  // Asks until a reply is accepted. Errors of the line editor ("Input past end of file" (62))
  // and the break pass. A `given` reply answers the first asking as though typed, and goes
  // through the same checks.
  void beginPromptedInput(const values::StringValue& prompt, InputRequest request,
                          std::optional<std::span<const uint8_t>> given = std::nullopt);
  void storeInputString(values::VariableId target);
  void storeInputNumber(float& target);
  void endPromptedInput();

  // The line end after a reply; every reader of a typed line ends it this way.
  void endReplyLine();

 private:
  bool convert(InputRequest request, std::span<const uint8_t> reply);
  void releasePending();

  Console& console_;
  LineEditor& editor_;
  values::StringStore& store_;
  std::vector<std::variant<values::StringValue, float>> pending_;
  std::size_t nextPending_ = 0;
};

}  // namespace indenter::console
