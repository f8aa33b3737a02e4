#include "dsp/midi/MidiDataError.h"

namespace tovrin {
namespace dsp {

MidiDataError::~MidiDataError() = default;

} // namespace dsp
} // namespace tovrin
