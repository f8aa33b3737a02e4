// The plug-in module's entry as a host reaches it: loaded as a module, looked
// up by name, called with a host callback.

#include <cstring>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "dsp/vst/Opcodes.h"
#include "tests/support/EffectFields.h"
#include "tests/support/HostCallbackRecorder.h"
#include "tests/support/LoadedModule.h"

using namespace tovrin::dsp::vst;
using ostrelltest::HostCallbackRecorder;
using ostrelltest::hasEffectFields;

namespace {

using Entry = AEffect* (*)(audioMasterCallback);

// SetUp loads the module from the ENTRY_TEST_MODULE path and turns a load error into a test
// failure. It then looks up the entry under the name VSTPluginMain.
class VstEntry : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            module = std::make_unique<ostrelltest::LoadedModule>(ENTRY_TEST_MODULE);
        } catch (const std::runtime_error& error) {
            // FAIL returns from SetUp before `module` is dereferenced below. gtest skips the test
            // body after a fatal failure in SetUp.
            FAIL() << error.what();
        }
        entry = reinterpret_cast<Entry>(module->symbol("VSTPluginMain"));
        ASSERT_NE(nullptr, entry);
    }

    HostCallbackRecorder host;
    std::unique_ptr<ostrelltest::LoadedModule> module;
    Entry entry = nullptr;
};

} // namespace

// The entry is also exported as "main", and on non-Windows it is the very same address. The marker
// function is extern "C", but it must still not be found.
TEST_F(VstEntry, ExportsTheEntryAlsoAsMainAndNothingElse) {
    Entry main = reinterpret_cast<Entry>(module->symbol("main"));
    ASSERT_NE(nullptr, main);
#if !defined(_WIN32)
    EXPECT_EQ(reinterpret_cast<void*>(entry), reinterpret_cast<void*>(main)) << "an alias of the same entry";
#endif
    EXPECT_EQ(nullptr, module->symbol("ostrellTestModuleMarker"));
    // The host must answer a non-zero version, or the entry returns no effect.
    host.answer(audioMasterVersion, 2400);
    AEffect* e = main(HostCallbackRecorder::callback);
    ASSERT_NE(nullptr, e);
    // The effect is closed through effClose, which returns 1.
    EXPECT_EQ(1, e->dispatcher(e, effClose, 0, 0, nullptr, 0));
}

// The default version answer of 0 makes the entry stop after exactly one host call, made with a
// null effect. A null callback also gives null.
TEST_F(VstEntry, AHostAnsweringVersionZeroGetsNoEffect) {
    EXPECT_EQ(nullptr, entry(HostCallbackRecorder::callback));
    const auto calls = host.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(audioMasterVersion, calls[0].opcode);
    EXPECT_EQ(nullptr, calls[0].effect);
    EXPECT_EQ(nullptr, entry(nullptr));
}

TEST_F(VstEntry, GivesTheCreatedEffectsRecord) {
    host.answer(audioMasterVersion, 2400);
    AEffect* e = entry(HostCallbackRecorder::callback);
    ASSERT_NE(nullptr, e);
    // magic, uniqueID and numParams are compared as plain integers. 512 comes from the module
    // effect's constructor.
    EXPECT_TRUE(hasEffectFields(*e, {{"magic", 0x56737450}, {"uniqueID", 0x4A6E3477}, {"numParams", 512}}));
    char product[65] = {};
    EXPECT_EQ(1, e->dispatcher(e, effGetProductString, 0, 0, product, 0));
#if defined(_WIN32)
    EXPECT_STREQ("module handle", product) << "the DLL entry keeps the handle";
#else
    EXPECT_STREQ("no module handle", product);
#endif
    EXPECT_EQ(1, e->dispatcher(e, effClose, 0, 0, nullptr, 0));
}

// A canDo answer of 1 for "testCreateNothing" makes createEffectInstance return null, which the
// entry passes on.
TEST_F(VstEntry, NoEffectCreatedGivesNull) {
    host.answer(audioMasterVersion, 2400);
    host.answerCanDo("testCreateNothing", 1);
    EXPECT_EQ(nullptr, entry(HostCallbackRecorder::callback));
}
