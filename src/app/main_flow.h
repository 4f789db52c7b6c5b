#pragma once

// The program's own logic: the screen head, the three questions, the conversion loop and
// the summary. It handles no errors; every failure ends the program through the report.

#include "runtime/lifecycle.h"

namespace indenter::app {

void mainFlow(runtime::Runtime& rt);

// True when the two names reach one file: the same full path, or two existing host files
// that are one. A name that does not parse is left to the steps that open it.
bool sameFile(runtime::Runtime& rt, const values::StringValue& a, const values::StringValue& b);

}  // namespace indenter::app
