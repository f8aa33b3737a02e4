/*
 * Copies byte by byte and tests each byte after writing it, so the closing 0xF7 is part of both
 * the copy and the count.
 */
#include "dsp/midi/RawSysex.h"

namespace tovrin {
namespace dsp {

std::size_t copyRawSysex(const std::uint8_t* source, std::uint8_t* destination, std::size_t maximum) {
    if (maximum == 0 || source[0] != 0xF0)
        return 0;
    std::size_t copied = 0;
    while (copied < maximum) {
        const std::uint8_t b = source[copied];
        destination[copied++] = b;
        if (b == 0xF7)
            break;
    }
    return copied;
}

} // namespace dsp
} // namespace tovrin
