#pragma once
// The framework's record of the host's time and transport, as IHost::getTimeInfo
// fills it, so that a processor never handles the plug-in interface's record.
// Plain data: copied by value, used by one thread at a time.

#include <cstdint>

namespace tovrin {
namespace dsp {

// Bits of the argument of IHost::getTimeInfo: which values to ask the host for.
enum TimeInfoRequest : std::int32_t {
    kTimeInfoTempo = 0x01,
    kTimeInfoMusicalPosition = 0x02,
    kTimeInfoSystemTime = 0x04,
    kTimeInfoBarStart = 0x08,
    kTimeInfoCyclePositions = 0x10,
    kTimeInfoTimeSignature = 0x20,
    kTimeInfoSmpte = 0x40,
    kTimeInfoMidiClock = 0x80,
};

// Bit indexes of TimeInfo::flags that carry a state. Bit 0 and bits from 7 up
// carry none; only setFlag touches them.
enum TimeInfoState : int {
    kTransportChangedBit = 1,
    kTransportCycleActiveBit = 2,
    kTransportRecordingBit = 3,
    kAutomationWritingBit = 4,
    kAutomationReadingBit = 5,
    kTransportPlayingBit = 6,
};

struct TimeInfo {
    double tempo = 0;
    double sampleRate = 0;
    double ppqPos = 0;
    double samplePos = 0;
    double nanoSeconds = 0;
    double barStartPos = 0;
    double cycleStartPos = 0;
    double cycleEndPos = 0;
    std::int32_t timeSigNumerator = 0;
    std::int32_t timeSigDenominator = 0;
    std::int32_t smpteOffset = 0;
    std::int32_t smpteFrameRate = 0;
    std::int32_t samplesToNextClock = 0;
    std::int32_t flags = 0; // state bits, TimeInfoState

    // Number of bits in flags: the indexes 0 to 31.
    static constexpr int numFlagBits = 32;

    // Sets (true) or clears (false) the bit `index` of flags; the others stay.
    // An index outside 0 to 31 names no bit: nothing changes.
    void setFlag(int index, bool state) {
        if (index < 0 || index >= numFlagBits)
            return;
        const std::uint32_t bit = std::uint32_t(1) << index;
        flags = static_cast<std::int32_t>(state ? (static_cast<std::uint32_t>(flags) | bit)
                                                : (static_cast<std::uint32_t>(flags) & ~bit));
    }
    // True when the bit `index` is set; false for an index outside 0 to 31.
    bool isFlagSet(int index) const {
        return index >= 0 && index < numFlagBits && ((static_cast<std::uint32_t>(flags) >> index) & 1u);
    }

    bool isTransportChanged() const { return isFlagSet(kTransportChangedBit); }
    bool isTransportCycleActive() const { return isFlagSet(kTransportCycleActiveBit); }
    bool isTransportRecording() const { return isFlagSet(kTransportRecordingBit); }
    bool isAutomationWriting() const { return isFlagSet(kAutomationWritingBit); }
    bool isAutomationReading() const { return isFlagSet(kAutomationReadingBit); }
    bool isTransportPlaying() const { return isFlagSet(kTransportPlayingBit); }

    void setTransportChanged(bool state) { setFlag(kTransportChangedBit, state); }
    void setTransportCycleActive(bool state) { setFlag(kTransportCycleActiveBit, state); }
    void setTransportRecording(bool state) { setFlag(kTransportRecordingBit, state); }
    void setAutomationWriting(bool state) { setFlag(kAutomationWritingBit, state); }
    void setAutomationReading(bool state) { setFlag(kAutomationReadingBit, state); }
    void setTransportPlaying(bool state) { setFlag(kTransportPlayingBit, state); }
};

} // namespace dsp
} // namespace tovrin
