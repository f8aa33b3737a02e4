#include "com/ModuleHandle.h"

namespace tovrin {
namespace com {

ModuleHandle hInstance = nullptr;

} // namespace com
} // namespace tovrin
