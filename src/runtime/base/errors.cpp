/*
 * Raises a runtime error by throwing its code inside an ErrorSignal.
 */
#include "runtime/base/errors.h"

namespace indenter::runtime {

void raiseError(RuntimeError code) { throw ErrorSignal{code}; }

}  // namespace indenter::runtime
