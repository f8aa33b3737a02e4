// A session segment made by somebody else, with any size and any bytes (strings
// without their NUL, a count far above 128, any heartbeat and attach count),
// attached to by the manager and read and changed through it, its streams opened
// by name. The lock word is left free: a word held by a process that died is a
// wait the contract leaves unbounded, not a fault.
// Checked: the manager attaches, refuses with one of its errors, or fails to
// open; what it hands out fits the table's fields; it changes only the table,
// the stamps and the attach count, and gives its count back when it goes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <boost/interprocess/exceptions.hpp>

#include "com/Exception.h"
#include "com/GenericTimer.h"
#include "com/WorkerThread.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzPlugin.h"
#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/SessionManagerSegment.h"
#include "processing/interprocess/ShmCom.h"
#include "tests/support/SegmentWords.h"

namespace ipc = qdr::processing::interprocess;
namespace seg = ipc::sessionsegment;
using ostrellfuzz::FuzzInput;
using ostrelltest::setWordAt;
using ostrelltest::wordAt;

namespace {

// The timer worker, kept for the whole run so that each manager's heartbeat does
// not start and join a thread of its own.
struct Worker {
    tovrin::com::WorkerThreadRef ref = tovrin::com::takeWorkerThread();
    ~Worker() {
        tovrin::com::stopAllTimers();
        ref.reset();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Worker worker;
    static const std::string name = ostrellfuzz::segmentName("fuzz-session");
    FuzzInput in(data, size);
    const std::uint8_t mode = in.byte();
    std::size_t segmentSize = seg::createdSize;
    if (mode & 1)
        segmentSize = 1 + in.u16() % (seg::createdSize + 1024);
    const std::uint32_t count = in.u32();
    const std::uint32_t attach = in.byte() % 4;
    const std::vector<std::uint8_t> contents = in.rest();

    ipc::CreatedShm created = ipc::createShmReportingFresh(name.c_str(), segmentSize);
    FUZZ_CHECK(created.fresh);
    ipc::RegionPtr view = ipc::mapShm(created.shm);
    std::uint8_t* base = static_cast<std::uint8_t*>(view->get_address());
    const std::size_t mapped = view->get_size();
    // The contents from the first entry on, repeated: any entry may be hostile.
    if (!contents.empty())
        for (std::size_t at = seg::sessionsOffset; at < mapped; at += contents.size())
            std::memcpy(base + at, contents.data(), std::min(contents.size(), mapped - at));
    const bool layout = mapped >= seg::layoutSize;
    const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
    if (layout) {
        setWordAt(base, seg::lockOffset, 0);
        setWordAt(base, seg::sessionsOffset + 38400, count);
        setWordAt(base, seg::attachCountOffset, attach);
        setWordAt(base, seg::heartbeatOffset, (mode & 2) ? now - (mode >> 4) : wordAt(base, seg::heartbeatOffset));
    }
    const std::vector<std::uint8_t> spare(base + std::min(mapped, std::size_t(seg::layoutSize)), base + mapped);

    {
        std::unique_ptr<ipc::OstrellManager> manager;
        try {
            manager.reset(new ipc::OstrellManager(name));
        } catch (const tovrin::com::exceptions::IllegalStateException& e) {
            const std::string what = e.what();
            FUZZ_CHECK(what == "SessionManager::initManager failed." ||
                       what == "SessionManager: session segment too small.");
            FUZZ_CHECK(layout == (what == "SessionManager::initManager failed."));
        }
        FUZZ_CHECK(manager || !layout || attach != 0);
        if (manager) {
            FUZZ_CHECK(layout);
            FUZZ_CHECK(wordAt(base, seg::attachCountOffset) == attach + 1);
            (void)manager->getNumSessions();
            std::vector<std::string> keys;
            manager->getSessionKeys(keys);
            FUZZ_CHECK(keys.size() <= 128);
            for (const std::string& key : keys) {
                FUZZ_CHECK(!key.empty() && key.size() <= 100);
                const ipc::SessionPair pair = manager->getSession(key);
                FUZZ_CHECK(pair.first.size() <= 100 && pair.second.size() <= 100);
                FUZZ_CHECK(manager->getInstanceName(key) == pair.second);
                // Opened and let go at once: a name may lead anywhere, this segment too.
                (void)manager->openStream(key);
            }
            try {
                manager->addSession("fuzz-session-id", ipc::SessionPair("fuzz-stream", "fuzz-instance"));
                // A hostile entry may hold the same id already, lower in the table.
                if (std::find(keys.begin(), keys.end(), "fuzz-session-id") == keys.end())
                    FUZZ_CHECK(manager->getSession("fuzz-session-id").second == "fuzz-instance");
                manager->releaseSession("fuzz-session-id");
            } catch (const tovrin::com::exceptions::IllegalStateException& e) {
                FUZZ_CHECK(std::string(e.what()) == "SessionManager: no sessions left");
                FUZZ_CHECK(keys.size() == 128);
            }
            // What a sender does after it registered or released: only entries whose
            // stream nobody holds go, and a name of any other form is never opened.
            manager->clearGoneSenders();
            (void)manager->isHeartbeatStale();
            manager->clearSessions();
            std::vector<std::string> none;
            manager->getSessionKeys(none);
            FUZZ_CHECK(none.empty());
            FUZZ_CHECK(manager->getNumSessions() == 0);
            manager.reset();
            // Its heartbeat would live on until its next expiry, 3 s on: ended now,
            // so that each input leaves nothing behind (and the leak check stays quiet).
            tovrin::com::stopAllTimers();
            FUZZ_CHECK(wordAt(base, seg::attachCountOffset) == attach);
            FUZZ_CHECK(wordAt(base, seg::lockOffset) == 0);
        }
    }
    FUZZ_CHECK(std::equal(spare.begin(), spare.end(), base + std::min(mapped, std::size_t(seg::layoutSize))));

    view.reset();
    created.shm.reset();
    ipc::removeShm(name.c_str());
    return 0;
}
