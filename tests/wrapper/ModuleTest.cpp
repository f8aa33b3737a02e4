// The built plug-in module as a host meets it: loaded from its file, created
// through its exported entry, driven through the effect record. It works on the
// real session segment, and looks only at the entries of its own effects.

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dsp/vst/AEffect.h"
#include "dsp/vst/Opcodes.h"
#include "dsp/vst/VstPinProperties.h"
#include "tests/support/EffectFields.h"
#include "tests/support/Eventually.h"
#include "tests/support/HostCallbackRecorder.h"
#include "tests/support/LoadedModule.h"
#include "tests/support/ModulePaths.h"
#include "tests/support/SegmentHeld.h"
#include "tests/wrapper/SessionEntries.h"
#include "tools/ProcessInfo.h"

using namespace tovrin::dsp::vst;
using ostrelltest::HostCallbackRecorder;
using ostrelltest::hasEffectFields;
using namespace std::chrono;

namespace {

using Entry = AEffect* (*)(audioMasterCallback);

// Each test loads the built module, counts threads first, and creates one effect through
// VSTPluginMain with the fake host answering version 2400 and IOChanged 1.
class Module : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before loading, so the threads the module starts are not part of the count.
        threadsBefore = ostrell::tools::countThreads();
        library = std::make_unique<ostrelltest::LoadedModule>(ostrelltest::modulePath());
        entry = reinterpret_cast<Entry>(library->symbol("VSTPluginMain"));
        // An ASSERT in SetUp ends the test before a null entry could be called.
        ASSERT_NE(nullptr, entry);
        host.answer(audioMasterVersion, 2400);
        host.answer(audioMasterIOChanged, 1);
        // The host answers are set before creation, since the effect may ask the host while it is
        // being built.
        e = entry(HostCallbackRecorder::callback);
        ASSERT_NE(nullptr, e);
    }
    void TearDown() override {
        // A test that closed its effect has set e to null, so it is not closed twice.
        if (e)
            close();
        // The library goes last, after its effect, whose code lives in it.
        library.reset();
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        // Forwards to the effect's own dispatcher, as a host calls it.
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    std::string text(VstInt32 opcode, VstInt32 index = 0) {
        char buffer[256];
        // The 0x7F fill shows how far the effect wrote; strnlen stops at 256, so an answer without
        // a terminator still gives at most 256 characters.
        std::memset(buffer, 0x7F, sizeof buffer);
        dispatch(opcode, index, 0, buffer);
        return std::string(buffer, strnlen(buffer, sizeof buffer));
    }
    // As a host starts an effect: open, sample rate, block size, mains on.
    void start(VstInt32 blockSize) {
        // Open, sample rate 48000, block size, then mains on, in the order a host uses.
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(effSetBlockSize, 0, blockSize);
        dispatch(effMainsChanged, 0, 1);
    }
    void close() {
        dispatch(effMainsChanged, 0, 0);
        // effClose must answer 1; afterwards e is null so TearDown does not close again.
        EXPECT_EQ(1, dispatch(effClose));
        e = nullptr;
    }
    // The chunk's two words: session id and instance name.
    std::pair<std::string, std::string> chunkWords() {
        void* data = nullptr;
        // Index 1 asks for the chunk; a size of zero or less, or no data, gives two empty words.
        const VstIntPtr size = dispatch(effGetChunk, 1, 0, &data);
        if (size <= 0 || !data)
            return {};
        // The chunk bytes are copied into a string and split at whitespace, so only the first two
        // words are read.
        std::istringstream words(std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)));
        std::pair<std::string, std::string> result;
        words >> result.first >> result.second;
        return result;
    }
    // How many times the effect asked the host for MIDI so far.
    std::size_t wantMidiCount() const { return host.callsOf(audioMasterWantMidi).size(); }

    int threadsBefore = 0;
    HostCallbackRecorder host;
    std::unique_ptr<ostrelltest::LoadedModule> library;
    Entry entry = nullptr;
    AEffect* e = nullptr;
};

} // namespace

TEST_F(Module, AfterCreationTheHostSeesTheSendersEffect) {
    // The record's fields as a host reads them right after creation.
    EXPECT_TRUE(hasEffectFields(*e, {{"magic", kEffectMagic},
                                     {"flags", 0x30},
                                     {"numPrograms", 0},
                                     {"numParams", 512},
                                     {"numInputs", 2},
                                     {"numOutputs", 2},
                                     {"initialDelay", 0},
                                     {"uniqueID", fourCharCode('J', 'n', '4', 'w')},
                                     {"version", 1}}));
    // wantMidi counts: 1 at creation, one more for each mains on, none for mains off.
    EXPECT_EQ(1u, wantMidiCount()) << "one request for MIDI at creation";

    dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(2u, wantMidiCount());
    dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(2u, wantMidiCount()) << "mains off asks nothing";
    dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(3u, wantMidiCount()) << "one more per resume";
}

TEST_F(Module, AnswersItsCapabilitiesPinsNamesAndVersion) {
    // Matching is exact: the plural, the lower-case and the sending forms each answer -1, an empty
    // string too, and a null pointer answers 0.
    const std::pair<const char*, VstIntPtr> canDo[] = {{"receiveVstEvents", 1},      {"receiveVstMidiEvent", 1},
                                                       {"receiveVstMidiEvents", -1}, {"receivevstevents", -1},
                                                       {"sendVstMidiEvent", -1},     {"", -1}};
    for (const auto& c : canDo)
        EXPECT_EQ(c.second, dispatch(effCanDo, 0, 0, const_cast<char*>(c.first))) << c.first;
    EXPECT_EQ(0, dispatch(effCanDo, 0, 0, nullptr));

    for (VstInt32 opcode : {effGetInputProperties, effGetOutputProperties}) {
        for (VstInt32 index : {0, 1, 2, -1}) {
            VstPinProperties pin;
            // The 0x5A fill shows which fields were written: pins 0 and 1 answer 1 with flags 3,
            // other indexes answer 0 and leave flags at 0x5A5A5A5A, and the label is left alone.
            std::memset(&pin, 0x5A, sizeof pin);
            const bool below = index == 0 || index == 1;
            EXPECT_EQ(below ? 1 : 0, dispatch(opcode, index, 0, &pin)) << opcode << " " << index;
            EXPECT_EQ(below ? 3 : 0x5A5A5A5A, pin.flags) << opcode << " " << index;
            EXPECT_EQ(0x5A, static_cast<unsigned char>(pin.label[0])) << "the label is not written";
        }
    }

    // Names count from 1: index 0 gives "sender.param1", index 511 gives "sender.param512".
    EXPECT_EQ("sender.param1", text(effGetParamName, 0));
    EXPECT_EQ("sender.param512", text(effGetParamName, 511));
    EXPECT_EQ(1072, dispatch(effGetVendorVersion));
    const std::string vendor = text(effGetVendorString);
    EXPECT_FALSE(vendor.empty());
    EXPECT_LE(vendor.size(), 64u);
}

TEST_F(Module, TheProductIsTheInstanceNameOnceConnected) {
    EXPECT_EQ("OstrellSender", text(effGetProductString));
    // A real place for the pointer: a null one the dispatcher answers itself.
    static char unchanged = 0;
    // The pointer starts at a real place; either left there or set to null counts as no chunk.
    void* chunk = &unchanged;
    EXPECT_EQ(0, dispatch(effGetChunk, 1, 0, &chunk)) << "no chunk while no session is held";
    EXPECT_TRUE(chunk == &unchanged || chunk == nullptr) << "no chunk handed out";
    // Before connecting, parameter 511 reads 0.
    EXPECT_EQ(0.0f, e->getParameter(e, 511)) << "no value before connecting";

    // After starting, the product is "OstrellSender_" plus a suffix, and it equals the chunk's
    // second word.
    start(512);
    const std::string product = text(effGetProductString);
    EXPECT_EQ(0u, product.find("OstrellSender_")) << product;
    EXPECT_EQ(product, chunkWords().second);
    // 0.25 is exact in float, so the stored value must come back unchanged.
    e->setParameter(e, 511, 0.25f);
    EXPECT_EQ(0.25f, e->getParameter(e, 511));
}

TEST_F(Module, ReportsTheBlockSizeAsItsDelayHalfASecondAfterTheLastChangeFromTheWorkerThread) {
    // Each block size restarts the 500 ms timer. What may be asked of it depends on
    // how long this thread took around the calls (measured here): a machine that
    // holds it up past the due time may see the earlier size reported too.
    const auto first = steady_clock::now();
    start(256);
    std::this_thread::sleep_for(milliseconds(100));
    const auto last = steady_clock::now();
    dispatch(effSetBlockSize, 0, 512);
    // True when the second size came within 480 ms of the start, so the timer started for 256 was
    // restarted before it could fire.
    const bool restartedInTime = steady_clock::now() - first < milliseconds(480);
    std::this_thread::sleep_for(milliseconds(200));
    // True when under 480 ms have passed since the last change; 480 leaves 20 ms of margin against
    // the 500 ms timer.
    const bool beforeTheTimer = steady_clock::now() - last < milliseconds(480);
    // Read only after both flags, so a report here came before the time they allow.
    const bool reportedEarly = !host.callsOf(audioMasterIOChanged).empty();
    if (restartedInTime && beforeTheTimer) {
        EXPECT_FALSE(reportedEarly) << "nothing reported before the timer ran";
    }

    // The worker writes the delay before it calls the host, so the delay is
    // read once the call has come (the fake host's lock orders the two).
    ASSERT_TRUE(ostrelltest::eventually([&] { return !host.callsOf(audioMasterIOChanged).empty(); }, seconds(30)));
    // Time from just before the last block size to the report.
    const auto waited = steady_clock::now() - last;
    if (restartedInTime) {
        EXPECT_GE(waited, milliseconds(480)) << "half a second after the last change";
    }
    std::this_thread::sleep_for(milliseconds(700)); // room for a wrong second report
    const auto changed = host.callsOf(audioMasterIOChanged);
    // The delay must be the last block size, 512, whatever was reported earlier.
    EXPECT_EQ(512, e->initialDelay) << "the last block size";
    if (restartedInTime) {
        ASSERT_EQ(1u, changed.size()) << "one report for the run of block sizes";
    } else {
        // If the first timer fired before the restart, 256 may have been reported too, so up to
        // two reports are allowed.
        ASSERT_LE(changed.size(), 2u) << "one report for each size at most";
    }
    // changed holds at least one call, since the wait above saw one.
    EXPECT_EQ(e, changed[0].effect);
    EXPECT_NE(std::this_thread::get_id(), changed[0].thread) << "from the timer worker thread";
}

TEST_F(Module, ConnectingAddsItsSessionEntryAndClosingReleasesIt) {
    start(512);
    const auto words = chunkWords();
    // The first chunk word is the session id.
    ASSERT_EQ(36u, words.first.size()) << "a UUID text";
    const auto entries = wrappertest::entriesOf(words.first);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(words.second, entries[0].instanceName);
    // The stream's name is 36 characters long too.
    EXPECT_EQ(36u, entries[0].streamName.size());
    // The stream's segment exists while the effect is connected.
    EXPECT_TRUE(ostrelltest::segmentNameLeft(entries[0].streamName));

    close();
    EXPECT_TRUE(wrappertest::entriesOf(words.first).empty());
    // Closing removes both the session entry and the stream's segment.
    EXPECT_FALSE(ostrelltest::segmentNameLeft(entries[0].streamName)) << "the stream went with its sender";
}

TEST_F(Module, TwoEffectsOfOneModuleHoldSessionsOfTheirOwn) {
    start(512);
    // A second effect from the same loaded module, given only a block size before its chunk is
    // asked for.
    AEffect* second = entry(HostCallbackRecorder::callback);
    ASSERT_NE(nullptr, second);
    second->dispatcher(second, effSetBlockSize, 0, 256, nullptr, 0.0f);
    void* data = nullptr;
    const VstIntPtr size = second->dispatcher(second, effGetChunk, 1, 0, &data, 0.0f);
    // More than 36 bytes means a full id is there; its first 36 bytes are taken as the id.
    ASSERT_GT(size, 36);
    const std::string secondId(static_cast<const char*>(data), 36);
    const std::string firstId = chunkWords().first;
    EXPECT_NE(firstId, secondId);

    // Closing the second effect through its own dispatcher must answer 1 and remove only its
    // entry.
    EXPECT_EQ(1, second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f));
    EXPECT_TRUE(wrappertest::entriesOf(secondId).empty());
    EXPECT_EQ(1u, wrappertest::entriesOf(firstId).size()) << "the other effect keeps its entry";
}

TEST_F(Module, UnloadingLeavesNoThreadBehind) {
    start(512);
    // The thread count must rise once an effect is started.
    EXPECT_GT(ostrell::tools::countThreads(), threadsBefore) << "the timer worker runs while an effect lives";
    close();
    // Unloads only after close; the count is then polled for up to 30 seconds until it is back to
    // its value before loading.
    library->unload();
    EXPECT_TRUE(ostrelltest::eventually([&] { return ostrell::tools::countThreads() == threadsBefore; }, seconds(30)))
        << ostrell::tools::countThreads() << " threads, " << threadsBefore << " before loading";
    // The module must also be gone from this process, not only its threads.
    EXPECT_FALSE(ostrelltest::moduleIsLoaded(ostrelltest::modulePath())) << "the module is really gone";
}
