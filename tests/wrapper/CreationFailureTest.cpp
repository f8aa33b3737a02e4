// Creating the effect as the plug-in's createEffectInstance does, with
// processors that fail in their constructor: the user sees one "Error" box
// with the failure's text and the host gets no effect.

#include <new>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>
#include <loki/Typelist.h>

#include "com/Exception.h"
#include "dsp/CanDoTags.h"
#include "dsp/CreateNoEditor.h"
#include "dsp/EffectCreation.h"
#include "dsp/StdConstructPlolicy.h"
#include "dsp/StdPluginTraits.h"
#include "dsp/VST2xPluginWrapper.h"
#include "tests/support/HostCallbackRecorder.h"
#include "tests/support/ScopedBoxHook.h"
#include "tests/wrapper/RecordingProcessor.h"

using namespace tovrin::dsp;
using namespace tovrin::dsp::vst;
using ostrelltest::HostCallbackRecorder;
using wrappertest::record;

namespace {

// Four ways a processor constructor can end: a library exception with a message, std::bad_alloc, a
// thrown int that is no exception class, and a normal return.
struct SystemError {
    static void raise() { throw tovrin::com::exceptions::IllegalStateException("no stream today", "here", "12"); }
};
struct OutOfMemory {
    static void raise() { throw std::bad_alloc(); }
};
struct PlainInteger {
    static void raise() { throw 42; }
};
struct Nothing {
    static void raise() {}
};

// The recording processor's members, with a constructor that fails after its
// base was built, so that the record shows whether it was taken down again.
template <class Failure> struct FailingProcessor : wrappertest::RecordingProcessor {
    // Runs after the RecordingProcessor base is built, and on a throw the language destroys that
    // base, so the record expected below reads constructor then destructor.
    FailingProcessor() { Failure::raise(); }
};

// fourCharCode('J', 'n', '4', 'w') is the unique ID that the success test reads back as
// 0x4A6E3477.
template <class Failure>
using FailingEffect = VST2xPluginWrapper<FailingProcessor<Failure>, fourCharCode('J', 'n', '4', 'w'),
                                         StdPluginTraits<2, 2, 0, 512>, CreateNoEditor, StdConstructPlolicy,
                                         LOKI_TYPELIST_2(CanReceiveVstEventTag, CanReceiveVstMidiEventTag)>;

// createEffectInstance's body, for the processor of `Failure`.
template <class Failure> AudioEffect* createFor(audioMasterCallback audioMaster) {
    // The tests show createEffectShowingFailure turning any throw out of the lambda into one box
    // and a null result, and passing a success through unchanged.
    return createEffectShowingFailure([audioMaster]() -> AudioEffect* {
        // The log file is set inside the lambda, before the effect is built.
        setLogFile(getPluginDirectory() + "/Ostrell.log");
        return new FailingEffect<Failure>(audioMaster);
    });
}

// One box as the hook saw it, with the processor's record copied at that moment.
struct Shown {
    tovrin::com::MessageBoxRequest box;
    std::vector<std::string> callsThen; // the processor's record while the box was up
};

class CreationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        record().clear();
        // Any effect that asks the host for its version is answered 2400.
        host.answer(audioMasterVersion, 2400);
        // The hook answers each box with 1 and copies the record then, so a test can tell what was
        // undone before the user saw the box.
        boxes.emplace([this](const tovrin::com::MessageBoxRequest& request) {
            shown.push_back(Shown{request, record().calls});
            return 1;
        });
    }
    void TearDown() override { boxes.reset(); }

    HostCallbackRecorder host;
    std::vector<Shown> shown;
    std::optional<ostrelltest::ScopedBoxHook> boxes;
};

} // namespace

TEST_F(CreationFailure, AnErrorOfTheSystemShowsItsMessageAndGivesNoEffect) {
    // A null result means the host gets no effect.
    EXPECT_EQ(nullptr, createFor<SystemError>(HostCallbackRecorder::callback));
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Error", shown[0].box.caption);
    EXPECT_EQ("Creating of plugin instance failed: no stream today", shown[0].box.text);
    EXPECT_EQ(2, shown[0].box.kind);
    EXPECT_EQ(0x2030u, shown[0].box.flags) << "task-modal warning";
    // Both entries present when the box appears prove the partly built processor was destroyed
    // before the user was told.
    EXPECT_EQ((std::vector<std::string>{"constructor", "destructor"}), shown[0].callsThen)
        << "the partly built effect is gone before the box shows";
    EXPECT_TRUE(host.callsOf(audioMasterWantMidi).empty()) << "the failed effect asked the host nothing";
}

TEST_F(CreationFailure, AStandardErrorShowsItsWhatText) {
    EXPECT_EQ(nullptr, createFor<OutOfMemory>(HostCallbackRecorder::callback));
    ASSERT_EQ(1u, shown.size());
    // The expected text uses what() of a fresh bad_alloc, since its wording is the standard
    // library's own.
    EXPECT_EQ(std::string("Creating of plugin instance failed: ") + std::bad_alloc().what(), shown[0].box.text);
}

TEST_F(CreationFailure, AnythingElseShowsTheUnknownReason) {
    EXPECT_EQ(nullptr, createFor<PlainInteger>(HostCallbackRecorder::callback));
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Error", shown[0].box.caption);
    // The expected string must match the library's text character for character.
    EXPECT_EQ("Creating of plugin instance: FAILED, unkonwn reason.", shown[0].box.text);
    EXPECT_EQ(2, shown[0].box.kind);
}

TEST_F(CreationFailure, ASuccessShowsNothingAndGivesTheEffect) {
    AudioEffect* effect = createFor<Nothing>(HostCallbackRecorder::callback);
    ASSERT_NE(nullptr, effect);
    EXPECT_TRUE(shown.empty());
    AEffect* e = effect->getAeffect();
    // 0x4A6E3477 is 'J', 'n', '4', 'w' as bytes 0x4A, 0x6E, 0x34, 0x77, first character highest.
    EXPECT_EQ(0x4A6E3477, e->uniqueID);
    // The effect is given back through effClose, which answers 1; nothing else frees it here.
    EXPECT_EQ(1, e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f));
}

TEST(PluginDirectory, IsTheFolderOfTheModuleThatHoldsTheCode) {
    // Linked into this program, the code's module is the program itself.
    const std::string directory = getPluginDirectory();
    // The ASSERT also keeps directory.back() below from reading an empty string.
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(boost::filesystem::is_directory(directory)) << directory;
    // TEST_PROGRAM_NAME is the file name of this test program, so the folder must hold the program
    // itself.
    EXPECT_TRUE(boost::filesystem::is_regular_file(boost::filesystem::path(directory) / TEST_PROGRAM_NAME))
        << directory;
    const char last = directory.back();
    EXPECT_TRUE(last != '/' && last != '\\') << "no trailing separator: " << directory;
}
