/*
 * Builds the one-line texts for standard error, each starting with the same prefix and left
 * without a line end. Error and low-level failure lines take their wording from the message table;
 * the others take it from the caller.
 */
#include "runtime/end_line.h"

#include "base/messages.h"

namespace indenter::runtime {

namespace {

constexpr std::string_view prefix = "indenter: ";

// An id without a text gives the unprintableError message, so the table must hold that one.
std::string_view messageText(base::MessageId id) {
  auto text = base::lookupMessage(base::widenMessageId(id));
  return text ? *text : *base::lookupMessage(base::message::unprintableError);
}

}  // namespace

std::string errorEndLine(base::RuntimeError code, std::string_view file) {
  std::string line(prefix);
  if (!file.empty()) line.append(file).append(": ");
  line.append(messageText(code));
  // 255 still gets its number, 256 does not.
  if (code <= 255) line.append(" (error ").append(std::to_string(code)).append(")");
  return line;
}

std::string lowLevelEndLine(uint8_t n) {
  // The text is "R6002", CR LF, "- floating point not loaded", CR LF: one line here.
  std::string_view text = messageText(static_cast<base::MessageId>(base::message::lowLevelBase + n));
  std::string line(prefix);
  line.append("run-time error ");
  // For the text above, end is 5: R6002 is taken and rest starts at 7.
  std::size_t end = text.find("\r\n");
  line.append(text.substr(0, end));
  if (end != std::string_view::npos) {
    std::string_view rest = text.substr(end + 2);
    if (rest.starts_with("- ")) rest.remove_prefix(2);
    if (rest.ends_with("\r\n")) rest.remove_suffix(2);
    line.append(": ").append(rest);
  }
  return line;
}

std::string signalEndLine(std::string_view signalName) {
  return std::string(prefix) + "ended by " + std::string(signalName);
}

std::string transcriptLine(std::string_view reason) {
  return std::string(prefix) + "standard output: " + std::string(reason);
}

}  // namespace indenter::runtime
