// The plug-in's small parts: the chunk text, the default name, the deadline
// lock and the pointer handed to the realtime thread.

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include <boost/thread/mutex.hpp>

#include <gtest/gtest.h>

#include "com/Exception.h"
#include "plugin/DeadlineLock.h"
#include "plugin/GatedPointer.h"
#include "plugin/InstanceName.h"
#include "plugin/StateChunk.h"

using namespace qdr::processing::ostrell;
using namespace std::chrono;

// Checks four small plug-in helpers: formatInstanceName builds a name from a prefix and a std::tm,
// makeStateChunk and readStateChunk write and parse the "id name" text, DeadlineLock holds a
// boost::timed_mutex for its scope or throws DeadLockException once a deadline passes, and
// GatedPointer hands published objects to readers. The GatedPointer case checks that publish waits
// until a reader of the previous object is done with it.
TEST(InstanceName, FormatsMonthDayYearAndTime) {
    std::tm t = {};
    t.tm_year = 2025 - 1900;
    // std::tm counts months from zero and years from 1900, so tm_mon 1 and tm_year 125 come out as
    // 02 and 25.
    t.tm_mon = 1;
    t.tm_mday = 1;
    t.tm_hour = 23;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ("OstrellSender_02-01-25++23:05:09", formatInstanceName("OstrellSender", t));
    // Resetting every field keeps values from the first case out of the second.
    t = {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 26;
    t.tm_sec = 53;
    EXPECT_EQ("OstrellSender_03-14-24++09:26:53", formatInstanceName("OstrellSender", t));
}

TEST(StateChunk, TextIsIdBlankName) {
    EXPECT_EQ("id name", makeStateChunk("id", "name"));
    std::string id = "keep", name = "keep";
    // Null data, a zero length and a negative length must each leave both strings untouched.
    readStateChunk(nullptr, 5, id, name);
    readStateChunk("abc", 0, id, name);
    readStateChunk("abc", -5, id, name);
    EXPECT_EQ("keep", id);
    EXPECT_EQ("keep", name);
    readStateChunk("abcdef ghi", 5, id, name); // only the first five bytes
    // The five bytes hold no blank, so all of them become the id and the name keeps its old value.
    EXPECT_EQ("abcde", id);
    EXPECT_EQ("keep", name);
}

TEST(DeadlineLock, HoldsAndReleases) {
    boost::timed_mutex mutex;
    {
        DeadlineLock lock(mutex);
        EXPECT_FALSE(mutex.try_lock());
    }
    // The lock released the mutex when it left scope, so this attempt succeeds.
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

TEST(DeadlineLock, WaitsForAHolderUntilTheDeadline) {
    boost::timed_mutex mutex;
    mutex.lock();
    std::thread releaser([&] {
        std::this_thread::sleep_for(milliseconds(100));
        mutex.unlock();
    });
    // The temporary waits about 100 ms for the releaser, well inside its 20 s deadline, and is
    // dropped at the end of the statement.
    EXPECT_NO_THROW(DeadlineLock(mutex, boost::posix_time::seconds(20)));
    releaser.join();
}

TEST(DeadlineLock, GivesUpWithDeadlockException) {
    boost::timed_mutex mutex;
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        mutex.lock();
        held = true;
        while (!done)
            std::this_thread::sleep_for(milliseconds(5));
        mutex.unlock();
    });
    // This wait makes sure the holder owns the mutex before the timed attempt begins.
    while (!held)
        std::this_thread::sleep_for(milliseconds(1));
    const auto start = steady_clock::now();
    try {
        DeadlineLock lock(mutex, boost::posix_time::milliseconds(200));
        ADD_FAILURE() << "the lock was had";
    } catch (const tovrin::com::DeadLockException& e) {
        EXPECT_STREQ("deadlock exception", e.what());
    }
    // The lower bound shows the attempt waited close to its 200 ms deadline rather than failing at
    // once.
    EXPECT_GE(steady_clock::now() - start, milliseconds(150));
    done = true;
    holder.join();
}

TEST(GatedPointer, PublishWaitsForTheReaderOfTheOldObject) {
    GatedPointer<int> gate;
    int first = 1, second = 2;
    gate.publish(&first);
    std::atomic<bool> reading{false}, published{false};
    std::atomic<int> seenAtTheEnd{0};
    std::thread reader([&] {
        GatedPointer<int>::Reader use(gate);
        reading = true;
        std::this_thread::sleep_for(milliseconds(200));
        // The old object is still in use: it must not be gone yet.
        seenAtTheEnd = published ? -1 : *use.get();
    });
    while (!reading)
        std::this_thread::sleep_for(milliseconds(1));
    // This call must block until the reader leaves scope, so the reader still sees published as
    // false and reads 1.
    gate.publish(&second);
    published = true;
    reader.join();
    EXPECT_EQ(1, seenAtTheEnd.load());
    GatedPointer<int>::Reader after(gate);
    EXPECT_EQ(&second, after.get());
}
