#pragma once

// The program's own logic: the screen head, the three questions, the conversion loop and
// the summary. It handles no errors; every failure ends the program through the report.

#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace indenter::app {

// Replies given before the questions are asked (the program's arguments), for the input name,
// the output name and the count in that order: each answers the first asking of its question
// as the same reply typed at the keyboard would, and goes through the same checks.
using GivenReplies = std::vector<std::string>;

void mainFlow(runtime::Runtime& rt);
void mainFlowWith(runtime::Runtime& rt, const GivenReplies& given);

// True when the two names reach one file: the same full path, or two existing host files
// that are one. A name that does not parse is left to the steps that open it.
bool sameFile(runtime::Runtime& rt, const values::StringValue& a, const values::StringValue& b);

}  // namespace indenter::app
