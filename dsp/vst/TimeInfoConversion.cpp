/*
 * Converts time information between TimeInfo and VstTimeInfo using two fixed tables of bit pairs.
 * One table matches request bits to validity filter bits. The other matches TimeInfo state bit
 * indices to transport and automation flags. The filter functions and the record copies walk these
 * tables, so a pair added to a table reaches every function that uses it. Both printers write a
 * blank after each item and strip the final one through a shared helper.
 */
#include "dsp/vst/TimeInfoConversion.h"

#include <sstream>

namespace tovrin {
namespace dsp {

using namespace vst;

namespace {

// One correspondence. `ours` is the framework's bit, or its bit index in stateToFlag. `theirs` is
// the interface's flag.
struct BitPair {
    std::int32_t ours;
    std::int32_t theirs;
};

// Read in both directions by the two filter functions. The pairs are one to one, so a round trip
// returns the same bits.
constexpr BitPair requestToFilter[] = {
    {kTimeInfoTempo, kVstTempoValid},
    {kTimeInfoMusicalPosition, kVstPpqPosValid},
    {kTimeInfoSystemTime, kVstNanosValid},
    {kTimeInfoBarStart, kVstBarsValid},
    {kTimeInfoCyclePositions, kVstCyclePosValid},
    {kTimeInfoTimeSignature, kVstTimeSigValid},
    {kTimeInfoSmpte, kVstSmpteValid},
    {kTimeInfoMidiClock, kVstClockValid},
};

// State bit index of TimeInfo::flags, and the VstTimeInfo flag it mirrors.
constexpr BitPair stateToFlag[] = {
    {kTransportChangedBit, kVstTransportChanged},     {kTransportCycleActiveBit, kVstTransportCycleActive},
    {kTransportRecordingBit, kVstTransportRecording}, {kAutomationWritingBit, kVstAutomationWriting},
    {kAutomationReadingBit, kVstAutomationReading},   {kTransportPlayingBit, kVstTransportPlaying},
};

// An interface flag and the word a printer writes for it, trailing blank included.
struct FlagWord {
    std::int32_t flag;
    const char* word;
};

// Each printer writes a blank after every item and drops the last character.
std::string withoutLastCharacter(const std::ostringstream& stream) {
    // The emptiness check keeps pop_back off an empty string, which is what a printer has when no
    // word was written.
    std::string text = stream.str();
    if (!text.empty())
        text.pop_back();
    return text;
}

} // namespace

// For example, kTimeInfoTempo | kTimeInfoSmpte gives kVstTempoValid | kVstSmpteValid. Bits with no
// table entry add nothing, and 0 gives 0.
std::int32_t toVstTimeInfoFilter(std::int32_t requestBits) {
    std::int32_t filter = 0;
    for (const BitPair& pair : requestToFilter)
        if (requestBits & pair.ours)
            filter |= pair.theirs;
    return filter;
}

std::int32_t fromVstTimeInfoFilter(std::int32_t filterBits) {
    std::int32_t request = 0;
    for (const BitPair& pair : requestToFilter)
        if (filterBits & pair.theirs)
            request |= pair.ours;
    return request;
}

void fromVstTimeInfo(TimeInfo& info, const VstTimeInfo& vstInfo) {
    info.tempo = vstInfo.tempo;
    info.sampleRate = vstInfo.sampleRate;
    info.ppqPos = vstInfo.ppqPos;
    info.samplePos = vstInfo.samplePos;
    info.nanoSeconds = vstInfo.nanoSeconds;
    info.barStartPos = vstInfo.barStartPos;
    info.cycleStartPos = vstInfo.cycleStartPos;
    info.cycleEndPos = vstInfo.cycleEndPos;
    info.timeSigNumerator = vstInfo.timeSigNumerator;
    info.timeSigDenominator = vstInfo.timeSigDenominator;
    info.smpteOffset = vstInfo.smpteOffset;
    info.smpteFrameRate = vstInfo.smpteFrameRate;
    info.samplesToNextClock = vstInfo.samplesToNextClock;
    // setFlag runs for all six states with true or false. Each mirrored bit is overwritten, and
    // bits outside the table keep their value.
    for (const BitPair& pair : stateToFlag)
        info.setFlag(pair.ours, (vstInfo.flags & pair.theirs) != 0);
}

void toVstTimeInfo(VstTimeInfo& vstInfo, const TimeInfo& info) {
    vstInfo.tempo = info.tempo;
    vstInfo.sampleRate = info.sampleRate;
    vstInfo.ppqPos = info.ppqPos;
    vstInfo.samplePos = info.samplePos;
    vstInfo.nanoSeconds = info.nanoSeconds;
    vstInfo.barStartPos = info.barStartPos;
    vstInfo.cycleStartPos = info.cycleStartPos;
    vstInfo.cycleEndPos = info.cycleEndPos;
    vstInfo.timeSigNumerator = info.timeSigNumerator;
    vstInfo.timeSigDenominator = info.timeSigDenominator;
    vstInfo.smpteOffset = info.smpteOffset;
    vstInfo.smpteFrameRate = info.smpteFrameRate;
    vstInfo.samplesToNextClock = info.samplesToNextClock;
    // This only sets bits: a flag already set in vstInfo stays set even when its state is clear.
    for (const BitPair& pair : stateToFlag)
        if (info.isFlagSet(pair.ours))
            vstInfo.flags |= pair.theirs;
}

std::string vstTimeInfoFlagsToString(std::int32_t flags) {
    // The order of this table fixes the order of the words, whatever the order of the bits in
    // flags.
    static constexpr FlagWord words[] = {
        {kVstTempoValid, "Tempo "},      {kVstPpqPosValid, "PpqPos "},          {kVstNanosValid, "NanosValid "},
        {kVstBarsValid, "BarsValid "},   {kVstCyclePosValid, "CyclePosValid "}, {kVstTimeSigValid, "TimeSigValid "},
        {kVstSmpteValid, "SmpteValid "}, {kVstClockValid, "ClockValid "},
    };
    std::ostringstream stream;
    for (const FlagWord& w : words)
        if (flags & w.flag)
            stream << w.word;
    // For example, kVstTempoValid | kVstBarsValid leaves "Tempo BarsValid " in the stream, and
    // this returns "Tempo BarsValid".
    return withoutLastCharacter(stream);
}

std::string vstTimeInfoToString(const VstTimeInfo& vstInfo) {
    static constexpr FlagWord words[] = {
        {kVstTransportChanged, "TransportChanged "},   {kVstTransportCycleActive, "TransportCycleActive "},
        {kVstTransportPlaying, "TransportPlaying "},   {kVstTransportRecording, "TransportRecording "},
        {kVstAutomationWriting, "AutomationWriting "}, {kVstAutomationReading, "AutomationReading "},
    };
    std::ostringstream stream;
    // A blank follows samplesToNextClock even when no state word comes after it; the helper's trim
    // removes it.
    stream << "tempo:" << vstInfo.tempo << ' ' << "sampleRate:" << vstInfo.sampleRate << ' '
           << "ppqPos:" << vstInfo.ppqPos << ' ' << "samplePos:" << vstInfo.samplePos << ' '
           << "nanoSeconds:" << vstInfo.nanoSeconds << ' ' << "barStartPos:" << vstInfo.barStartPos << ' '
           << "cycleStartPos:" << vstInfo.cycleStartPos << ' ' << "cycleEndPos:" << vstInfo.cycleEndPos << ' '
           << "timeSigNumerator:" << vstInfo.timeSigNumerator << ' '
           << "timeSigDenominator:" << vstInfo.timeSigDenominator << ' ' << "smpteOffset:" << vstInfo.smpteOffset << ' '
           << "smpteFrameRate:" << vstInfo.smpteFrameRate << ' ' << "samplesToNextClock:" << vstInfo.samplesToNextClock
           << ' ';
    // States print in this table's order, which differs from the order of stateToFlag.
    for (const FlagWord& w : words)
        if (vstInfo.flags & w.flag)
            stream << w.word;
    return withoutLastCharacter(stream);
}

} // namespace dsp
} // namespace tovrin
