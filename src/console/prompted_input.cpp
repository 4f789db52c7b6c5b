/*
 * Prompts, reads a reply and converts it in a loop until all its items suit the request. Converted
 * values wait in pending_, so a refused reply changes no variable. The caller then takes them in
 * request order through the store methods and finishes with endPromptedInput, which releases
 * strings not taken. refusal_ carries the reason for asking again into the next read.
 */
#include "console/prompted_input.h"

#include <utility>

#include "base/errors.h"
#include "base/messages.h"
#include "console/reply_items.h"
#include "values/string_operations.h"

namespace indenter::console {

PromptedInput::PromptedInput(Console& console, LineEditor& editor, values::StringStore& store)
    : console_(console), editor_(editor), store_(store) {}

void PromptedInput::endReplyLine() {
  console_.lineEnd();
  // With the reply typed on the screen and output going elsewhere, the screen's cursor
  // must still leave the echoed reply.
  const ScreenState& s = console_.state();
  if (s.outputRedirected && editor_.replyTyped()) console_.consoleLineEnd();
}

void PromptedInput::releasePending() {
  // Starts at nextPending_ because strings before it were already handed to assignString.
  for (std::size_t i = nextPending_; i < pending_.size(); ++i)
    if (auto* text = std::get_if<values::StringValue>(&pending_[i])) store_.release(*text);
  pending_.clear();
  nextPending_ = 0;
}

// Converts every item; false when the reply does not suit the request.
bool PromptedInput::convert(InputRequest request, std::span<const uint8_t> reply) {
  std::size_t position = 0;
  int items = request.itemCount();
  for (int item = 0; item < items; ++item) {
    int terminator;
    if (request.kind(item) == itemType::string) {
      StringItem scanned = scanStringItem(reply, position);
      pending_.emplace_back(store_.temporaryFrom(scanned.bytes));
      position = scanned.next;
      terminator = scanned.terminator;
    } else {
      NumberItem number = convertNumberItem(reply, position);
      pending_.emplace_back(number.value);
      position = number.next;
      terminator = number.terminator;
    }
    bool last = item == items - 1;
    // The last item must use up the reply. With two items, "5,7" passes, "5" fails for want of a
    // comma and "5,7,9" fails because a comma follows the 7. An empty reply to one number item
    // passes as 0.
    if (last) return terminator == endOfReply;
    if (terminator != ',') return false;
    ++position;
  }
  return true;
}

void PromptedInput::redo() {
  console_.writeMessage(base::message::redoFromStart);
  console_.lineEnd();
  refusal_ = *base::lookupMessage(base::message::redoFromStart);
}

std::vector<uint8_t> PromptedInput::readReply(std::optional<std::span<const uint8_t>> given) {
  // Emptied before reading, so a refusal is reported for at most the one read that follows it.
  std::string refusal = std::exchange(refusal_, {});
  try {
    return editor_.readReplyLine(given);
  } catch (base::ErrorSignal& signal) {
    if (signal.code == base::error::inputPastEndOfFile && signal.file.empty()) signal.file = std::move(refusal);
    throw;
  }
}

void PromptedInput::beginPromptedInput(const values::StringValue& prompt, InputRequest request,
                                       std::optional<std::span<const uint8_t>> given) {
  console_.setPrintTarget(nullptr);
  for (;;) {
    console_.writeText(store_.bytes(prompt));
    if (!request.noQuestionMark()) {
      console_.writeChar('?');
      console_.writeChar(' ');
    }
    // The given reply is used up by the first pass; a refused one would otherwise be offered again
    // forever.
    std::vector<uint8_t> reply = readReply(std::exchange(given, std::nullopt));
    if (!request.noLineEnd()) endReplyLine();

    releasePending();
    store_.enterLevel();
    bool accepted = false;
    try {
      accepted = convert(request, reply);
    } catch (const base::ErrorSignal& caught) {
      // The level's release already frees the converted strings, so pending_ is only cleared;
      // releasePending would release them twice.
      store_.releaseTemporariesOfCurrentLevel();
      store_.leaveLevel();
      pending_.clear();
      console_.lineEnd();
      console_.writeMessage(caught.code);
      console_.lineEnd();
      redo();
      continue;
    }
    if (accepted) {
      store_.leaveLevel();
      return;
    }
    store_.releaseTemporariesOfCurrentLevel();
    store_.leaveLevel();
    pending_.clear();
    console_.lineEnd();
    redo();
  }
}

// The type must match the item requested at this place, or std::get throws. Advancing nextPending_
// keeps releasePending away from the string.
void PromptedInput::storeInputString(values::VariableId target) {
  values::assignString(store_, std::get<values::StringValue>(pending_[nextPending_++]), target);
}

void PromptedInput::storeInputNumber(float& target) { target = std::get<float>(pending_[nextPending_++]); }

void PromptedInput::endPromptedInput() { releasePending(); }

}  // namespace indenter::console
