/*
 * Throws the code in an ErrorSignal whose file stays empty.
 */
#include "base/errors.h"

namespace indenter::base {

void raiseError(RuntimeError code) { throw ErrorSignal{code}; }

}  // namespace indenter::base
