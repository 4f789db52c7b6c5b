#pragma once

// Prompted input: shows a prompt, reads a reply, converts its items and hands the values
// over only when the whole reply is good; otherwise "Redo from start" and ask again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
  // The question asked next is asked again because its last reply was refused with `refusal`
  // (the caller's own check, such as "OUT = IN"). Should redirected input end there, the error
  // tells it, as it tells "Redo from start" after a reply that this service refused.
  void askingAgainAfter(std::span<const uint8_t> refusal) { refusal_.assign(refusal.begin(), refusal.end()); }

  // The line end after a reply; every reader of a typed line ends it this way.
  void endReplyLine();

 private:
  bool convert(InputRequest request, std::span<const uint8_t> reply);
  // One reply; "Input past end of file" (62) tells the refusal that it was asked again after.
  std::vector<uint8_t> readReply(std::optional<std::span<const uint8_t>> given);
  // "Redo from start" and its line end; the question is asked again.
  void redo();
  void releasePending();

  Console& console_;
  LineEditor& editor_;
  values::StringStore& store_;
  std::vector<std::variant<values::StringValue, float>> pending_;
  std::size_t nextPending_ = 0;
  std::string refusal_;
};

}  // namespace indenter::console
