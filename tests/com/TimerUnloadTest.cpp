// Unloading a library that runs timers: after its normal road (every timer stopped,
// the worker let go) and, the unusual road, while its worker still lives. Neither
// may hang or crash, then or when the process exits with the worker alive.

#include <chrono>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/Eventually.h"
#include "tests/support/LoadedModule.h"

using ostrelltest::LoadedModule;
using ostrelltest::moduleIsLoaded;
using ostrelltest::unloadingUnmapsAtOnce;

namespace {

typedef int (*StartFn)(int);
typedef int (*CountFn)();
typedef void (*EndFn)();
typedef std::chrono::steady_clock Clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool waitForNotifications(CountFn count, int atLeast) {
    return ostrelltest::eventually([&] { return count() >= atLeast; }, std::chrono::seconds(30));
}

// The file to load the test module from (a path, or a name the loader finds).
const char* const timerModuleFile = TIMER_MODULE_FILE;

struct Module {
    std::unique_ptr<LoadedModule> handle;
    StartFn start = nullptr;
    CountFn notifications = nullptr;
    EndFn end = nullptr;
};

Module load() {
    Module module;
    try {
        module.handle = std::make_unique<LoadedModule>(timerModuleFile);
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << error.what();
        return module;
    }
    module.start = reinterpret_cast<StartFn>(module.handle->symbol("timerModuleStart"));
    module.notifications = reinterpret_cast<CountFn>(module.handle->symbol("timerModuleNotifications"));
    module.end = reinterpret_cast<EndFn>(module.handle->symbol("timerModuleEnd"));
    return module;
}

} // namespace

TEST(TimerLibraryUnload, AfterTheNormalRoadTheLibraryGoes) {
    Module module = load();
    ASSERT_TRUE(module.handle);
    ASSERT_TRUE(module.start && module.notifications && module.end);
    ASSERT_EQ(1, module.start(20));
    const int before = module.notifications();
    ASSERT_TRUE(waitForNotifications(module.notifications, before + 3));
    module.end();
    const Clock::time_point unloading = Clock::now();
    module.handle->unload();
    EXPECT_LT(msSince(unloading), 20000); // no hang: the join waits 1000 ms, and a busy machine more
    if (unloadingUnmapsAtOnce) {
        EXPECT_FALSE(moduleIsLoaded(timerModuleFile)); // the worker let go of its hold as it ended
    }
}

TEST(TimerLibraryUnload, WhileItsWorkerLivesNeitherHangsNorCrashes) {
    Module module = load();
    ASSERT_TRUE(module.handle);
    ASSERT_TRUE(module.start && module.notifications && module.end);
    ASSERT_EQ(1, module.start(20));
    const int before = module.notifications();
    ASSERT_TRUE(waitForNotifications(module.notifications, before + 3));
    const Clock::time_point unloading = Clock::now();
    module.handle->unload();
    EXPECT_LT(msSince(unloading), 20000); // no hang: the join waits 1000 ms, and a busy machine more
    if (unloadingUnmapsAtOnce) {
        EXPECT_TRUE(moduleIsLoaded(timerModuleFile)); // held by its own worker
    }
    if (moduleIsLoaded(timerModuleFile)) {
        // Still mapped, so still callable: its worker goes on serving the timer.
        const int atUnload = module.notifications();
        EXPECT_TRUE(waitForNotifications(module.notifications, atUnload + 3));
    }
    // The process now ends with the worker alive; CTest fails a hang or a crash there.
}
