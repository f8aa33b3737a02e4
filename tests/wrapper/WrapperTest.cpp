// The effect wrapper over a recording processor, as a host drives it through
// the effect record: what the host sees after construction, what reaches the
// processor, and what the wrapper answers itself.

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <loki/Typelist.h>

#include "dsp/CanDoTags.h"
#include "dsp/CreateNoEditor.h"
#include "dsp/StdConstructPlolicy.h"
#include "dsp/StdPluginTraits.h"
#include "dsp/VST2xPluginWrapper.h"
#include "dsp/vst/Opcodes.h"
#include "tests/support/EffectFields.h"
#include "tests/support/HostCallbackRecorder.h"
#include "tests/wrapper/RecordingProcessor.h"

using namespace tovrin::dsp;
using namespace tovrin::dsp::vst;
using ostrelltest::HostCallbackRecorder;
using ostrelltest::hasEffectFields;
using wrappertest::record;
using wrappertest::RecordingProcessor;

namespace {

// Counts unlike the sender's, so that each one is seen to come from the traits.
typedef VST2xPluginWrapper<RecordingProcessor, fourCharCode('T', 'e', 's', 't'), StdPluginTraits<3, 4, 0, 40>,
                           CreateNoEditor, StdConstructPlolicy,
                           LOKI_TYPELIST_2(CanReceiveVstEventTag, CanReceiveVstMidiEventTag)>
    TestEffect;

// Builds a fresh TestEffect for each test with the recording host callback, and keeps both the
// wrapper object and its AEffect record.
class Wrapper : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing first makes "constructor" entry 0, which callsAfterConstruction relies on.
        record().clear();
        // Set before the effect is built, so a version query made during construction already gets
        // 2400.
        host.answer(audioMasterVersion, 2400);
        effect = new TestEffect(HostCallbackRecorder::callback);
        e = effect->getAeffect();
    }
    void TearDown() override {
        // Tests that destroy the effect themselves set effect to null, so it is not closed twice.
        // Otherwise effClose must answer 1, and, as the close test shows, the close also deletes
        // the effect.
        if (effect) {
            EXPECT_EQ(1, e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f));
        }
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // The calls the processor saw since construction.
    std::vector<std::string> callsAfterConstruction() const {
        // Skips entry 0, the "constructor" note; it needs at least that one entry, which SetUp
        // provides.
        return std::vector<std::string>(record().calls.begin() + 1, record().calls.end());
    }

    HostCallbackRecorder host;
    TestEffect* effect = nullptr;
    AEffect* e = nullptr;
};

} // namespace

TEST_F(Wrapper, AfterConstructionTheRecordShowsTheDeclaredEffect) {
    // The traits arguments 3, 4, 0 and 40 come back as inputs, outputs, programs and parameters.
    // uniqueID is 'T','e','s','t' packed high byte first: 0x54, 0x65, 0x73, 0x74.
    EXPECT_TRUE(hasEffectFields(*e, {{"magic", kEffectMagic},
                                     {"flags", effFlagsCanReplacing | effFlagsProgramChunks}, // 0x30 and no other flag
                                     {"numPrograms", 0},
                                     {"numParams", 40},
                                     {"numInputs", 3},
                                     {"numOutputs", 4},
                                     {"initialDelay", 0},
                                     {"uniqueID", 0x54657374},
                                     {"version", 1}}));
    EXPECT_EQ(nullptr, static_cast<AudioEffect*>(effect)->getEditor());
    EXPECT_EQ(1u, host.callsOf(audioMasterWantMidi).size()) << "MIDI asked for once at construction";
    EXPECT_EQ(std::vector<std::string>{"constructor"}, record().calls) << "the constructor calls no member";
}

TEST_F(Wrapper, TheProcessorsHostIsTheEffectItself) {
    // Opening is the first noted call, so hostAtFirstCall holds the processor's host field as it
    // was at that moment.
    dispatch(effOpen);
    IHost* seen = record().hostAtFirstCall;
    ASSERT_EQ(static_cast<IHost*>(effect), seen);
    EXPECT_EQ(3u, seen->getNumInputs());
    EXPECT_EQ(4u, seen->getNumOutputs());
    EXPECT_EQ(40u, seen->getNumParameters());
    host.answer(audioMasterIOChanged, 1);
    // While the host answers audioMasterIOChanged with 1, setLatency succeeds and the new delay
    // shows in the AEffect record.
    EXPECT_TRUE(seen->setLatency(64));
    EXPECT_EQ(64, e->initialDelay);
}

TEST_F(Wrapper, ForwardsTheHostsCallsWithTheirArguments) {
    float in0[4] = {}, in1[4] = {}, in2[4] = {}, out[4][4] = {};
    float* inputs[3] = {in0, in1, in2};
    float* outputs[4] = {out[0], out[1], out[2], out[3]};
    char chunk[8] = "abc";
    void* chunkOut = nullptr;
    // Each chunk call passes the processor's answer back, so all four dispatches must return 3.
    record().chunkAnswer = 3;

    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(effSetBlockSize, 0, 256);
    e->processReplacing(e, inputs, outputs, 4);
    e->setParameter(e, 5, 0.5f);
    // Index 1 reaches the processor as a preset and 0 as a bank, as the expected list below shows.
    EXPECT_EQ(3, dispatch(effGetChunk, 1, 0, &chunkOut));
    EXPECT_EQ(3, dispatch(effGetChunk, 0, 0, &chunkOut));
    EXPECT_EQ(3, dispatch(effSetChunk, 1, 3, chunk));
    EXPECT_EQ(3, dispatch(effSetChunk, 0, 3, chunk));
    record().vendorVersion = 1072;
    // getVendorVersion notes nothing, so this call adds no entry to the list below.
    EXPECT_EQ(1072, dispatch(effGetVendorVersion));

    // Floats appear with six decimals because note() formats them with std::to_string.
    const std::vector<std::string> expected{"open",
                                            "setSampleRate(48000.000000)",
                                            "setBlockSize(256)",
                                            "processReplacing(4)",
                                            "setParameter(5,0.500000)",
                                            "getChunk(preset)",
                                            "getChunk(bank)",
                                            "setChunk(3,preset)",
                                            "setChunk(3,bank)"};
    EXPECT_EQ(expected, callsAfterConstruction());
    // Compared by address: the host's channel arrays reach the processor as the same pointers.
    EXPECT_EQ(inputs, record().lastInputs);
    EXPECT_EQ(outputs, record().lastOutputs);
    EXPECT_EQ(static_cast<void*>(&record()), chunkOut) << "the processor's chunk address reaches the host";
    EXPECT_EQ(static_cast<void*>(chunk), record().lastChunkData);
}

TEST_F(Wrapper, MainsOffDoesNothingAndMainsOnAsksForMidiAgain) {
    // Value 0 switches off, and it brings no MIDI request beyond the one made at construction.
    dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(1u, host.callsOf(audioMasterWantMidi).size());
    dispatch(effMainsChanged, 0, 1);
    dispatch(effMainsChanged, 0, 1);
    // One request from construction plus one for each switch-on; the repeated switch-on asks
    // again.
    EXPECT_EQ(3u, host.callsOf(audioMasterWantMidi).size());
    EXPECT_TRUE(callsAfterConstruction().empty()) << "neither reaches the processor";
}

TEST_F(Wrapper, CloseReachesTheProcessorBeforeItIsDestroyed) {
    dispatch(effClose);
    effect = nullptr; // deleted by the close
    // The close arrives before the destructor; TearDown skips its own close since effect is null.
    EXPECT_EQ((std::vector<std::string>{"close", "destructor"}), callsAfterConstruction());
}

TEST_F(Wrapper, DeletingTheEffectDoesNotCloseIt) {
    // Deleting directly bypasses effClose, so the processor sees its destructor and no close.
    delete effect;
    effect = nullptr;
    EXPECT_EQ(std::vector<std::string>{"destructor"}, callsAfterConstruction());
}

TEST_F(Wrapper, AParameterWithoutValueReadsZero) {
    // The processor leaves the value untouched here, so this 0 comes from the wrapper's own
    // starting value.
    EXPECT_EQ(0.0f, e->getParameter(e, 3));
    record().hasParameterValue = true;
    record().parameterValue = 0.75f;
    EXPECT_EQ(0.75f, e->getParameter(e, 3));
    EXPECT_EQ((std::vector<std::string>{"getParameter(3)", "getParameter(3)"}), callsAfterConstruction());
}

TEST_F(Wrapper, LabelAndDisplayAreEmptyForEveryIndex) {
    // 40 is one past the last of the 40 parameters and -1 is below the first; the answer must not
    // depend on the index.
    for (VstInt32 index : {0, 39, 40, -1}) {
        char label[16], display[16];
        // Filling with 'x' makes any byte the wrapper writes visible.
        std::memset(label, 'x', sizeof label);
        std::memset(display, 'x', sizeof display);
        dispatch(effGetParamLabel, index, 0, label);
        dispatch(effGetParamDisplay, index, 0, display);
        EXPECT_EQ(0, label[0]) << index;
        EXPECT_EQ(0, display[0]) << index;
        EXPECT_EQ('x', label[1]) << "one zero, nothing more";
    }
}

namespace {

// One text query: the opcode, the text the processor answers, and what the host's buffer should
// then hold.
struct TextCase {
    VstInt32 opcode;
    std::string given;
    std::string expected;
};

class WrapperTexts : public Wrapper, public ::testing::WithParamInterface<TextCase> {};

} // namespace

TEST_P(WrapperTexts, AreCutToTheirLimitAndEndInAZero) {
    const TextCase& c = GetParam();
    // All three texts are set at once, so one case serves whichever opcode it names.
    record().parameterName = record().vendor = record().product = c.given;
    char text[256];
    // The buffer is larger than any limit, so any cut must come from the wrapper and not from the
    // buffer.
    std::memset(text, 'x', sizeof text);
    const VstIntPtr answer = dispatch(c.opcode, 0, 0, text);
    EXPECT_EQ(c.expected, std::string(text));
    // For a 16-letter result the zero sits at text[16], and text[17] must still be 'x'.
    EXPECT_EQ('x', text[c.expected.size() + 1]) << "nothing written behind the zero";
    // The parameter name's answer is not checked; the vendor and product queries must answer 1.
    if (c.opcode != effGetParamName) {
        EXPECT_EQ(1, answer);
    }
}

// Names are cut to 16 characters ("abcdefghijklmnop" from 26 letters), and vendor and product
// strings to 64. A 64-character product is kept whole, and an empty name gives a lone zero.
INSTANTIATE_TEST_SUITE_P(Cases, WrapperTexts,
                         ::testing::Values(TextCase{effGetParamName, "sender.param512", "sender.param512"},
                                           TextCase{effGetParamName, "sender.param1", "sender.param1"},
                                           TextCase{effGetParamName, "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop"},
                                           TextCase{effGetParamName, "", ""},
                                           TextCase{effGetVendorString, std::string(100, 'v'), std::string(64, 'v')},
                                           TextCase{effGetVendorString, "Quendra", "Quendra"},
                                           TextCase{effGetProductString, std::string(100, 'p'), std::string(64, 'p')},
                                           TextCase{effGetProductString, std::string(64, 'p'), std::string(64, 'p')},
                                           TextCase{effGetProductString, "OstrellSender", "OstrellSender"}));

namespace {

struct CanDoCase {
    const char* text; // null: no text
    VstIntPtr expected;
};

class WrapperCanDo : public Wrapper, public ::testing::WithParamInterface<CanDoCase> {};

} // namespace

TEST_P(WrapperCanDo, AnswersExactlyTheTagsNames) {
    const CanDoCase& c = GetParam();
    // const_cast only because the dispatcher takes a non-const pointer.
    EXPECT_EQ(c.expected, dispatch(effCanDo, 0, 0, const_cast<char*>(c.text))) << (c.text ? c.text : "(null)");
}

// Only the two tags of the typelist answer 1. Any other text answers -1, including one that
// differs by a letter, by case or by length; a null pointer answers 0.
INSTANTIATE_TEST_SUITE_P(Cases, WrapperCanDo,
                         ::testing::Values(CanDoCase{"receiveVstEvents", 1}, CanDoCase{"receiveVstMidiEvent", 1},
                                           CanDoCase{"receiveVstMidiEvents", -1}, // longer
                                           CanDoCase{"receiveVstEvent", -1},      // shorter
                                           CanDoCase{"receiveVstMidiEvenT", -1},  // one letter
                                           CanDoCase{"ReceiveVstEvents", -1},     // case
                                           CanDoCase{"sendVstMidiEvent", -1}, CanDoCase{"", -1},
                                           CanDoCase{nullptr, 0}));

TEST_F(Wrapper, CanDoReadsTheHostsTextNoFurtherThanItsZero) {
    // "receiveVstEvents" cut short, at the very end of an array: a reader past
    // the zero would leave the array (the sanitizers see it).
    char text[] = {'r', 'e', 'c', 'e', 'i', 'v', 'e', 0};
    // The array ends right after its zero, so reading even one byte further leaves it.
    EXPECT_EQ(-1, dispatch(effCanDo, 0, 0, text));
}

namespace {

// One pin query: the opcode, the pin index, and whether the wrapper should fill the properties.
struct PinCase {
    VstInt32 opcode;
    VstInt32 index;
    bool filled;
};

class WrapperPins : public Wrapper, public ::testing::WithParamInterface<PinCase> {};

} // namespace

TEST_P(WrapperPins, BelowTheCountAreActiveStereoPinsAndBeyondItNothingIsWritten) {
    const PinCase& c = GetParam();
    VstPinProperties properties;
    // Every byte is set to 0x5A and copied to untouched, so any byte the wrapper changes shows in
    // the final memcmp.
    std::memset(&properties, 0x5A, sizeof properties);
    VstPinProperties untouched = properties;
    EXPECT_EQ(c.filled ? 1 : 0, dispatch(c.opcode, c.index, 0, &properties));
    if (c.filled) {
        EXPECT_EQ(kVstPinIsActive | kVstPinIsStereo, properties.flags);
        untouched.flags = properties.flags; // the only field written
    }
    EXPECT_EQ(0, std::memcmp(&untouched, &properties, sizeof properties));
}

// Inputs are filled for indexes 0 to 2 and outputs for 0 to 3, matching 3 and 4 pins from the
// traits. -2147483647 - 1 spells INT_MIN because the literal 2147483648 does not fit an int and
// would be negated as a wider type.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapperPins,
    ::testing::Values(PinCase{effGetInputProperties, 0, true}, PinCase{effGetInputProperties, 2, true},
                      PinCase{effGetInputProperties, 3, false}, PinCase{effGetInputProperties, -1, false},
                      PinCase{effGetOutputProperties, 0, true}, PinCase{effGetOutputProperties, 3, true},
                      PinCase{effGetOutputProperties, 4, false}, PinCase{effGetOutputProperties, -1, false},
                      PinCase{effGetOutputProperties, -2147483647 - 1, false}));

TEST_F(Wrapper, NoEventBlockIsAnsweredZeroAndAnEmptyOneOneWithoutTheProcessor) {
    EXPECT_EQ(0, dispatch(effProcessEvents, 0, 0, nullptr));
    // Zero-initialised, so numEvents is 0.
    VstEvents empty{};
    EXPECT_EQ(1, dispatch(effProcessEvents, 0, 0, &empty));
    EXPECT_TRUE(callsAfterConstruction().empty());
}

TEST_F(Wrapper, EventsReachTheProcessorAsAListOverTheHostsBlock) {
    // Two note-on messages ten frames apart, for notes 60 and 61.
    VstMidiEvent notes[2] = {};
    for (int i = 0; i < 2; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        notes[i].deltaFrames = 10 * i;
        notes[i].midiData[0] = static_cast<char>(0x90);
        notes[i].midiData[1] = static_cast<char>(60 + i);
        notes[i].midiData[2] = 100;
        notes[i].noteLength = 1000; // not part of the message
    }
    // numEvents 2, reserved 0, and the two MIDI events viewed as generic VstEvent pointers.
    VstEvents block{2, 0, {reinterpret_cast<VstEvent*>(&notes[0]), reinterpret_cast<VstEvent*>(&notes[1])}};

    EXPECT_EQ(1, dispatch(effProcessEvents, 0, 0, &block));
    EXPECT_EQ(std::vector<std::string>{"processEvents"}, callsAfterConstruction());
    ASSERT_EQ(2, record().eventsSeen);
    const MidiEvent second = record().events->getMidiEvent(1);
    EXPECT_EQ(10, second.deltaFrames);
    const auto* own = reinterpret_cast<const std::uint8_t*>(&notes[1]);
    // The data pointer lies inside the host's own event, so the list reads the host's bytes in
    // place.
    EXPECT_TRUE(second.data > own && second.data < own + sizeof notes[1]) << "the bytes are the host's, not copies";
    ASSERT_EQ(3, second.length);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(notes[1].midiData), second.data) << "the message is midiData";
    EXPECT_EQ(61, second.data[1]);
    EXPECT_EQ(1, record().events.use_count()) << "the wrapper kept no pointer of its own";
    // Released here because the list reads the stack array notes, which ends with this test; left
    // in the Record, it would outlive that array until the next clear().
    record().events.reset();
}
