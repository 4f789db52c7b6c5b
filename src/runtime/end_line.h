#pragma once

// The line that tells a script or a log on standard error how a run ended, besides the
// report on standard output.

#include <string>
#include <string_view>

#include "base/errors.h"

namespace indenter::runtime {

// "indenter: NAME: MESSAGE (error N)" for an error of a named file (NAME may also be the
// refusal that a question was asked again after), "indenter: MESSAGE (error N)" for another
// numbered error, "indenter: MESSAGE" for the other classes.
std::string errorEndLine(base::RuntimeError code, std::string_view file);
// After a low-level failure n: "indenter: run-time error R6002: floating point not loaded".
std::string lowLevelEndLine(uint8_t n);
inline constexpr std::string_view breakEndLine = "indenter: interrupted";
// "indenter: ended by SIGTERM".
std::string signalEndLine(std::string_view signalName);
// "indenter: standard output: REASON".
std::string transcriptLine(std::string_view reason);

}  // namespace indenter::runtime
