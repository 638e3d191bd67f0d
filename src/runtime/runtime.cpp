/*
 * Binds the runtime to its host and event pump, held by reference, so both must outlive it.
 */
#include "runtime/runtime.h"

namespace tav {

Runtime::Runtime(RuntimeHost& host, EventPump& pump) : host_(host), pump_(pump) {}

}  // namespace tav
