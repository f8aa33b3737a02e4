// Unloading a library that runs timers: after its normal road (every timer stopped,
// the worker let go) and, the unusual road, while its worker still lives. Neither
// may hang or crash, then or when the process exits with the worker alive.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/com/ModuleLoader.h"

using namespace timertest;

namespace {

typedef int (*StartFn)(int);
typedef int (*CountFn)();
typedef void (*EndFn)();
typedef std::chrono::steady_clock Clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool waitForNotifications(CountFn count, int atLeast) {
    const Clock::time_point start = Clock::now();
    while (count() < atLeast) {
        if (msSince(start) > 30000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct Module {
    void* handle = nullptr;
    StartFn start = nullptr;
    CountFn notifications = nullptr;
    EndFn end = nullptr;
};

Module load() {
    Module module;
    module.handle = loadModule(timerModuleFile());
    if (!module.handle)
        return module;
    module.start = reinterpret_cast<StartFn>(moduleSymbol(module.handle, "timerModuleStart"));
    module.notifications = reinterpret_cast<CountFn>(moduleSymbol(module.handle, "timerModuleNotifications"));
    module.end = reinterpret_cast<EndFn>(moduleSymbol(module.handle, "timerModuleEnd"));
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
    unloadModule(module.handle);
    EXPECT_LT(msSince(unloading), 20000); // no hang: the join waits 1000 ms, and a busy machine more
    if (unloadUnmaps) {
        EXPECT_FALSE(isModuleLoaded(timerModuleFile())); // the worker let go of its hold as it ended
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
    unloadModule(module.handle);
    EXPECT_LT(msSince(unloading), 20000); // no hang: the join waits 1000 ms, and a busy machine more
    if (unloadUnmaps) {
        EXPECT_TRUE(isModuleLoaded(timerModuleFile())); // held by its own worker
    }
    if (isModuleLoaded(timerModuleFile())) {
        // Still mapped, so still callable: its worker goes on serving the timer.
        const int atUnload = module.notifications();
        EXPECT_TRUE(waitForNotifications(module.notifications, atUnload + 3));
    }
    // The process now ends with the worker alive; CTest fails a hang or a crash there.
}
