// The VST layer as a host sees it: the record after construction, the
// dispatcher's opcodes, the record's entries, close, and the host calls.

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "dsp/vst/AudioEffectX.h"
#include "dsp/vst/Opcodes.h"
#include "tests/dsp/RecordingEffect.h"
#include "tests/support/EffectFields.h"
#include "tests/support/HostCallbackRecorder.h"

using namespace tovrin::dsp::vst;
using ostrelltest::HostCallbackRecorder;
using ostrelltest::hasEffectFields;
using tovrin::dsp::test::Log;
using tovrin::dsp::test::RecordingEffect;

namespace {

// Declares itself the way the effect wrapper does.
class DeclaredEffect : public AudioEffectX {
public:
    // Zero programs and 512 parameters; the closing resume asks canDo, which answers 1 for the
    // MIDI event text, so the host gets one MIDI request.
    explicit DeclaredEffect(audioMasterCallback host) : AudioEffectX(host, 0, 512) {
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing(true);
        programsAreChunks(true);
        noTail(false);
        isSynth(false);
        setEditor(nullptr);
        setUniqueID(fourCharCode('J', 'n', '4', 'w'));
        AudioEffectX::resume();
    }
    // A null text answers -1 without reaching strcmp; only that exact text answers 1.
    VstInt32 canDo(const char* text) override { return text && std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : -1; }
    void processReplacing(float**, float**, VstInt32) override {}
};

// Overrides nothing it need not: the layer's defaults answer.
class BareEffect : public AudioEffectX {
public:
    // One program and one parameter; only the required processReplacing is overridden, so every
    // other opcode gets the layer's own answer.
    explicit BareEffect(audioMasterCallback host) : AudioEffectX(host, 1, 1) {}
    void processReplacing(float**, float**, VstInt32) override {}
};

// Every entry the host reaches throws, close an int rather than a standard exception, so the layer
// must catch both kinds; `destroyed` refers to the caller's flag, which outlives the object.
class ThrowingEffect : public AudioEffectX {
public:
    ThrowingEffect(audioMasterCallback host, bool& destroyed) : AudioEffectX(host, 0, 1), destroyed(destroyed) {}
    ~ThrowingEffect() override { destroyed = true; }
    void open() override { throw std::runtime_error("open"); }
    void close() override { throw 7; }
    void processReplacing(float**, float**, VstInt32) override { throw std::runtime_error("process"); }
    float getParameter(VstInt32) override { throw std::runtime_error("get"); }
    bool& destroyed;
};

// An empty editor, made with new because the effect takes it over.
class TestEditor : public AEffEditor {};

} // namespace

TEST(AudioEffectRecord, DefaultsAfterConstruction) {
    Log log;
    RecordingEffect effect(nullptr, log);
    const AEffect* e = effect.getAeffect();
    EXPECT_TRUE(hasEffectFields(*e, {{"magic", 0x56737450},
                                     {"flags", effFlagsCanReplacing},
                                     {"numPrograms", 3},
                                     {"numParams", 7},
                                     {"numInputs", 1},
                                     {"numOutputs", 2},
                                     {"initialDelay", 0},
                                     {"version", 1},
                                     {"uniqueID", fourCharCode('N', 'o', 'E', 'f')}}));
    EXPECT_FLOAT_EQ(1.0f, e->ioRatio);
    // The dispatcher reaches the effect through this field: with it cleared the dispatcher answers
    // zero.
    EXPECT_EQ(&effect, e->object);
    EXPECT_EQ(nullptr, e->user);
    EXPECT_NE(nullptr, e->dispatcher);
    EXPECT_NE(nullptr, e->process);
    EXPECT_NE(nullptr, e->processReplacing);
    EXPECT_NE(nullptr, e->processDoubleReplacing);
    EXPECT_NE(nullptr, e->setParameter);
    EXPECT_NE(nullptr, e->getParameter);
    // Every reserved byte starts at zero.
    for (char c : e->future) {
        EXPECT_EQ(0, c);
    }
    EXPECT_TRUE(log.empty()) << "construction calls no member";
}

TEST(AudioEffectRecord, DeclaredLikeTheWrapper) {
    HostCallbackRecorder host;
    DeclaredEffect effect(HostCallbackRecorder::callback);
    const AEffect* e = effect.getAeffect();
    EXPECT_TRUE(hasEffectFields(*e, {{"flags", 0x30},
                                     {"numPrograms", 0},
                                     {"numParams", 512},
                                     {"numInputs", 2},
                                     {"numOutputs", 2},
                                     {"initialDelay", 0},
                                     {"uniqueID", 0x4A6E3477},
                                     {"version", 1}}));
    // setEditor with a null pointer leaves no editor.
    EXPECT_EQ(nullptr, effect.getEditor());
    // One request for MIDI, with the effect's own record.
    const auto wants = host.callsOf(audioMasterWantMidi);
    ASSERT_EQ(1u, wants.size());
    EXPECT_EQ(1, wants[0].value);
    EXPECT_EQ(e, wants[0].effect);
}

TEST(AudioEffectRecord, SettersStoreAndFlagsToggle) {
    Log log;
    RecordingEffect effect(nullptr, log);
    AEffect* e = effect.getAeffect();
    effect.setInitialDelay(512);
    EXPECT_EQ(512, e->initialDelay);
    // Replacing is the only flag set after construction, so clearing it leaves flags at zero.
    effect.canProcessReplacing(false);
    EXPECT_EQ(0, e->flags);
    effect.programsAreChunks(true);
    effect.noTail(true);
    effect.isSynth(true);
    effect.canDoubleReplacing(true);
    // Each setter sets its own bit and leaves the others alone, so the four combine.
    EXPECT_EQ(effFlagsProgramChunks | effFlagsNoSoundInStop | effFlagsIsSynth | effFlagsCanDoubleReplacing, e->flags);
    effect.noTail(false);
    effect.isSynth(false);
    effect.programsAreChunks(false);
    effect.canDoubleReplacing(false);
    EXPECT_EQ(0, e->flags);
    TestEditor* editor = new TestEditor;
    effect.setEditor(editor); // the effect owns it from here
    EXPECT_EQ(effFlagsHasEditor, e->flags);
    EXPECT_EQ(editor, effect.getEditor());
    // Dropping the editor also clears the has-editor flag.
    effect.setEditor(nullptr);
    EXPECT_EQ(0, e->flags);
    EXPECT_EQ(nullptr, effect.getEditor());
}

// --- The dispatcher ---

enum class Arg { None, Text, ChunkOut, Chunk, Pin, Events, CanDoText };

// Opcode, index, value and opt go to the dispatcher as they stand; `arg` picks the pointer,
// `logged` is the first log entry expected and `answer` the expected return.
struct DispatchCase {
    const char* name;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    Arg arg;
    float opt;
    const char* logged;
    VstIntPtr answer;
};

class Dispatcher : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatcher, MapsTheOpcodeToItsMember) {
    const DispatchCase& c = GetParam();
    Log log;
    auto effect = std::make_unique<RecordingEffect>(nullptr, log);
    // Makes the CanDo cases answer 1 and, for MainsOn, the resume's own canDo question a yes.
    effect->canDoAnswer = 1;
    // Text opcodes get a writable 256-byte buffer, preset so that a write would show.
    char text[256] = "unchanged";
    void* chunkOut = nullptr;
    VstPinProperties pin{};
    VstEvents events{};
    // Two events, so processEvents logs "processEvents 2".
    events.numEvents = 2;
    char canDoText[] = "receiveVstEvents";
    void* ptr = nullptr;
    switch (c.arg) {
    case Arg::None:
        break;
    case Arg::Text:
        ptr = text;
        break;
    case Arg::ChunkOut:
        ptr = &chunkOut;
        break;
    case Arg::Chunk:
        // The effect's own chunk is passed, which the log reports as "same".
        ptr = effect->chunk;
        break;
    case Arg::Pin:
        ptr = &pin;
        break;
    case Arg::Events:
        ptr = &events;
        break;
    case Arg::CanDoText:
        ptr = canDoText;
        break;
    }
    AEffect* e = effect->getAeffect();
    EXPECT_EQ(c.answer, e->dispatcher(e, c.opcode, c.index, c.value, ptr, c.opt));
    // Resume goes on to ask canDo whether to request MIDI.
    const bool resumes = c.opcode == effMainsChanged && c.value != 0;
    ASSERT_EQ(resumes ? 2u : 1u, log.size());
    EXPECT_EQ(c.logged, log[0]);
    if (c.arg == Arg::ChunkOut) {
        // getChunk writes the effect's chunk address into the slot the host passed.
        EXPECT_EQ(effect->chunk, chunkOut);
    }
    if (c.arg == Arg::Pin) {
        // RecordingEffect's pin answer fills in flags 3.
        EXPECT_EQ(3, pin.flags);
    }
}

// ParamName passes index 511 to an effect with 7 parameters and still logs it: the dispatcher
// forwards the index without checking it. A null pointer reaches processEvents and canDo, unlike
// the text opcodes below.
const DispatchCase dispatchCases[] = {
    {"Open", effOpen, 0, 0, Arg::None, 0, "open", 0},
    {"SampleRate", effSetSampleRate, 0, 0, Arg::None, 48000.0f, "setSampleRate 48000", 0},
    {"BlockSize", effSetBlockSize, 0, 512, Arg::None, 0, "setBlockSize 512", 0},
    {"MainsOff", effMainsChanged, 0, 0, Arg::None, 0, "suspend", 0},
    {"MainsOn", effMainsChanged, 0, 1, Arg::None, 0, "resume", 0},
    {"ParamLabel", effGetParamLabel, 3, 0, Arg::Text, 0, "getParameterLabel 3", 0},
    {"ParamDisplay", effGetParamDisplay, 4, 0, Arg::Text, 0, "getParameterDisplay 4", 0},
    {"ParamName", effGetParamName, 511, 0, Arg::Text, 0, "getParameterName 511", 0},
    {"GetChunkPreset", effGetChunk, 1, 0, Arg::ChunkOut, 0, "getChunk preset", 5},
    {"GetChunkBank", effGetChunk, 0, 0, Arg::ChunkOut, 0, "getChunk bank", 5},
    {"SetChunkBank", effSetChunk, 0, 5, Arg::Chunk, 0, "setChunk 5 bank same", 9},
    {"SetChunkPreset", effSetChunk, 2, 5, Arg::Chunk, 0, "setChunk 5 preset same", 9},
    {"ProcessEvents", effProcessEvents, 0, 0, Arg::Events, 0, "processEvents 2", 1},
    {"ProcessNullEvents", effProcessEvents, 0, 0, Arg::None, 0, "processEvents null", 1},
    {"InputProperties", effGetInputProperties, 1, 0, Arg::Pin, 0, "getInputProperties 1", 1},
    {"OutputProperties", effGetOutputProperties, 0, 0, Arg::Pin, 0, "getOutputProperties 0", 1},
    {"VendorString", effGetVendorString, 0, 0, Arg::Text, 0, "getVendorString", 1},
    {"ProductString", effGetProductString, 0, 0, Arg::Text, 0, "getProductString", 1},
    {"VendorVersion", effGetVendorVersion, 0, 0, Arg::None, 0, "getVendorVersion", 1072},
    {"CanDo", effCanDo, 0, 0, Arg::CanDoText, 0, "canDo receiveVstEvents", 1},
    {"CanDoNoText", effCanDo, 0, 0, Arg::None, 0, "canDo null", 1},
};
// Each `name` becomes a test's suffix, so the names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Opcodes, Dispatcher, ::testing::ValuesIn(dispatchCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

struct DefaultCase {
    const char* name;
    VstInt32 opcode;
    VstIntPtr answer;
};

class DispatcherDefault : public ::testing::TestWithParam<DefaultCase> {};

// BareEffect answers with the layer's defaults for every opcode here.
TEST_P(DispatcherDefault, AnswersTheLayersDefault) {
    const DefaultCase& c = GetParam();
    BareEffect effect(nullptr);
    char text[256] = "unchanged";
    void* out = nullptr;
    // Text-like opcodes get a buffer, the chunk an address to fill.
    void* ptr = c.opcode == effGetChunk ? static_cast<void*>(&out) : static_cast<void*>(text);
    AEffect* e = effect.getAeffect();
    EXPECT_EQ(c.answer, e->dispatcher(e, c.opcode, 0, 0, ptr, 0));
    if (c.opcode == effGetEffectName || c.opcode == effGetVendorString || c.opcode == effGetProductString) {
        EXPECT_STREQ("unchanged", text) << "no text is written";
    }
}

// CanBeAutomated defaults to 1 and the version to 2400; the last four pass opcode numbers outside
// the named set and all answer zero.
const DefaultCase defaultCases[] = {
    {"VstVersion", effGetVstVersion, 2400},
    {"NoEffectName", effGetEffectName, 0},
    {"TailSize", effGetTailSize, 0},
    {"NoVendor", effGetVendorString, 0},
    {"NoProduct", effGetProductString, 0},
    {"VendorVersion", effGetVendorVersion, 0},
    {"CanDoUnknown", effCanDo, 0},
    {"ProcessEvents", effProcessEvents, 0},
    {"GetChunk", effGetChunk, 0},
    {"SetChunk", effSetChunk, 0},
    {"Program", effGetProgram, 0},
    {"ProgramNameIndexed", effGetProgramNameIndexed, 0},
    {"CanBeAutomated", effCanBeAutomated, 1},
    {"PlugCategory", effGetPlugCategory, 0},
    {"NoEditorRect", effEditGetRect, 0},
    {"NoEditorOpen", effEditOpen, 0},
    {"NoInputProperties", effGetInputProperties, 0},
    {"StartProcess", effStartProcess, 0},
    {"Deprecated9", 9, 0},
    {"Beyond", 80, 0},
    {"Negative", -1, 0},
    {"Huge", 100000, 0},
};
INSTANTIATE_TEST_SUITE_P(Opcodes, DispatcherDefault, ::testing::ValuesIn(defaultCases),
                         [](const ::testing::TestParamInfo<DefaultCase>& info) { return info.param.name; });

TEST(Dispatcher, TextAndPinOpcodesWithoutABufferAnswerZeroAndCallNothing) {
    Log log;
    RecordingEffect effect(nullptr, log);
    AEffect* e = effect.getAeffect();
    // Each opcode is sent with a null pointer and value 5; SetChunk thus gets a size with no data,
    // and none may reach a member.
    for (VstInt32 opcode : {effGetParamLabel, effGetParamDisplay, effGetParamName, effGetChunk, effSetChunk,
                            effGetInputProperties, effGetOutputProperties, effGetVendorString, effGetProductString,
                            effGetEffectName, effGetProgramName, effSetProgramName}) {
        EXPECT_EQ(0, e->dispatcher(e, opcode, 0, 5, nullptr, 0)) << opcode;
    }
    EXPECT_TRUE(log.empty());
}

TEST(Dispatcher, CloseCallsCloseThenDeletesTheObject) {
    Log log;
    // The dispatcher deletes the effect on close, so the test must not; `e` is left dangling after
    // that call.
    RecordingEffect* effect = new RecordingEffect(nullptr, log); // the host's close deletes it
    AEffect* e = effect->getAeffect();
    EXPECT_EQ(1, e->dispatcher(e, effClose, 0, 0, nullptr, 0));
    EXPECT_EQ((Log{"close", "destroyed"}), log);
}

TEST(Dispatcher, NothingThrownReachesTheHost) {
    bool destroyed = false;
    ThrowingEffect* effect = new ThrowingEffect(nullptr, destroyed);
    AEffect* e = effect->getAeffect();
    // The open that throws answers 0; processReplacing gets null buffers, which its throwing
    // override never reads, and getParameter answers 0.0f.
    EXPECT_EQ(0, e->dispatcher(e, effOpen, 0, 0, nullptr, 0));
    e->processReplacing(e, nullptr, nullptr, 16);
    EXPECT_EQ(0.0f, e->getParameter(e, 0));
    // A close that throws still ends with the object deleted.
    EXPECT_EQ(1, e->dispatcher(e, effClose, 0, 0, nullptr, 0));
    EXPECT_TRUE(destroyed);
}

TEST(Dispatcher, NullRecordOrObjectAnswersZero) {
    Log log;
    RecordingEffect effect(nullptr, log);
    AEffect* e = effect.getAeffect();
    // A null record and a record whose object is null each answer 0; the last call shows the same
    // opcode answers 2400 otherwise, so the zeros come from the nulls.
    EXPECT_EQ(0, e->dispatcher(nullptr, effGetVstVersion, 0, 0, nullptr, 0));
    AEffect copy = *e;
    copy.object = nullptr;
    EXPECT_EQ(0, copy.dispatcher(&copy, effGetVstVersion, 0, 0, nullptr, 0));
    EXPECT_EQ(2400, e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0));
}

// --- The record's entries ---

TEST(AudioEffectEntries, ReachTheMembers) {
    Log log;
    RecordingEffect effect(nullptr, log);
    AEffect* e = effect.getAeffect();
    e->processReplacing(e, effect.ins, effect.outs, 64);
    e->setParameter(e, 2, 0.5f);
    // RecordingEffect answers 0.25 for parameter 4.
    EXPECT_FLOAT_EQ(0.25f, e->getParameter(e, 4));
    // The accumulating and double-precision entries reach the empty defaults.
    e->process(e, effect.ins, effect.outs, 64);
    double* dins[2] = {nullptr, nullptr};
    double* douts[2] = {nullptr, nullptr};
    e->processDoubleReplacing(e, dins, douts, 64);
    // The log holds no entry for process or processDoubleReplacing: both reach the layer's
    // defaults, which log nothing.
    EXPECT_EQ((Log{"processReplacing 64 buffers", "setParameter 2 0.500000", "getParameter 4"}), log);
}

// --- Host calls ---

TEST(AudioEffectHostCalls, WithoutAHostCallbackEveryCallAnswersNothing) {
    // With no callback each host call answers false, zero or null, yet setParameterAutomated still
    // sets the parameter and resume still asks canDo.
    Log log;
    RecordingEffect effect(nullptr, log);
    EXPECT_FALSE(effect.ioChanged());
    EXPECT_FALSE(effect.beginEdit(1));
    EXPECT_FALSE(effect.endEdit(1));
    EXPECT_FALSE(effect.sizeWindow(100, 100));
    EXPECT_FALSE(effect.wantEvents());
    EXPECT_EQ(0, effect.canHostDo("sizeWindow"));
    EXPECT_EQ(nullptr, effect.getTimeInfo(0xFF00));
    EXPECT_EQ(0, effect.getMasterVersion());
    effect.setParameterAutomated(1, 0.5f); // still sets the parameter
    effect.canDoAnswer = 1;
    effect.resume();
    EXPECT_EQ((Log{"setParameter 1 0.500000", "resume", "canDo receiveVstMidiEvent"}), log);
}

TEST(AudioEffectHostCalls, EachSendsItsOpcodeAndArguments) {
    HostCallbackRecorder host;
    Log log;
    RecordingEffect effect(HostCallbackRecorder::callback, log);
    AEffect* e = effect.getAeffect();
    VstTimeInfo time{};
    host.answer(audioMasterIOChanged, 1);
    host.answer(audioMasterBeginEdit, 1);
    host.answer(audioMasterSizeWindow, 1);
    host.answer(audioMasterGetTime, reinterpret_cast<VstIntPtr>(&time));
    host.answer(audioMasterVersion, 2400);
    // -1 rather than 1, so canHostDo answering 1 shows the answer is mapped, not passed through.
    host.answerCanDo("sizeWindow", -1);

    EXPECT_TRUE(effect.ioChanged());
    EXPECT_TRUE(effect.beginEdit(7));
    // No answer was set for end-edit, and the test expects false.
    EXPECT_FALSE(effect.endEdit(7));
    EXPECT_TRUE(effect.sizeWindow(640, 480));
    EXPECT_EQ(1, effect.canHostDo("sizeWindow")) << "any non-zero answer is a yes";
    EXPECT_EQ(0, effect.canHostDo("offline"));
    EXPECT_EQ(&time, effect.getTimeInfo(0x0600));
    EXPECT_EQ(2400, effect.getMasterVersion());
    effect.setParameterAutomated(3, 0.75f);

    const auto calls = host.calls();
    // Nine calls: ioChanged, beginEdit, endEdit, sizeWindow, two canDo, getTime, version and
    // automate, each with the effect's record and on the calling thread.
    ASSERT_EQ(9u, calls.size());
    for (const auto& call : calls) {
        EXPECT_EQ(e, call.effect);
        EXPECT_EQ(std::this_thread::get_id(), call.thread);
    }
    EXPECT_EQ(audioMasterIOChanged, calls[0].opcode);
    EXPECT_EQ(audioMasterBeginEdit, calls[1].opcode);
    EXPECT_EQ(7, calls[1].index);
    EXPECT_EQ(audioMasterEndEdit, calls[2].opcode);
    EXPECT_EQ(7, calls[2].index);
    EXPECT_EQ(audioMasterSizeWindow, calls[3].opcode);
    EXPECT_EQ(640, calls[3].index);
    EXPECT_EQ(480, calls[3].value);
    EXPECT_EQ(audioMasterCanDo, calls[4].opcode);
    EXPECT_EQ("sizeWindow", calls[4].text);
    EXPECT_EQ("offline", calls[5].text);
    EXPECT_EQ(audioMasterGetTime, calls[6].opcode);
    EXPECT_EQ(0x0600, calls[6].value);
    EXPECT_EQ(audioMasterVersion, calls[7].opcode);
    // setParameterAutomated: the parameter first, then the host.
    EXPECT_EQ("setParameter 3 0.750000", log.back());
    EXPECT_EQ(audioMasterAutomate, calls[8].opcode);
    EXPECT_EQ(3, calls[8].index);
    EXPECT_FLOAT_EQ(0.75f, calls[8].opt);
}

// `wantMidiCalls` is how many MIDI requests the host must see after resume for that canDo answer
// and synth setting.
struct ResumeCase {
    const char* name;
    VstInt32 canDoAnswer;
    bool synth;
    size_t wantMidiCalls;
};

class AudioEffectResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(AudioEffectResume, AsksForMidiOnlyForASynthOrAMidiReceiver) {
    const ResumeCase& c = GetParam();
    HostCallbackRecorder host;
    Log log;
    RecordingEffect effect(HostCallbackRecorder::callback, log);
    effect.canDoAnswer = c.canDoAnswer;
    effect.isSynth(c.synth);
    effect.resume();
    const auto wants = host.callsOf(audioMasterWantMidi);
    ASSERT_EQ(c.wantMidiCalls, wants.size());
    if (!wants.empty()) {
        EXPECT_EQ(1, wants[0].value);
    }
}

// Only a canDo answer of exactly 1 counts, so 2 asks nothing, unlike canHostDo; a synth asks even
// when canDo answers -1.
const ResumeCase resumeCases[] = {
    {"MidiReceiver", 1, false, 1},   {"DoesNot", -1, false, 0}, {"DoesNotKnow", 0, false, 0},
    {"NotOneIsNotYes", 2, false, 0}, {"Synth", -1, true, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, AudioEffectResume, ::testing::ValuesIn(resumeCases),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });
