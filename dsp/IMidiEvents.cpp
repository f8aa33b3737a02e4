#include "dsp/IMidiEvents.h"

namespace tovrin {
namespace dsp {

IMidiEvents::Ptr IMidiEvents::trim() { return shared_from_this(); }

} // namespace dsp
} // namespace tovrin
