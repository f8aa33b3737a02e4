#include "processing/interprocess/SessionManager.h"

#include <chrono>
#include <ctime>
#include <new>
#include <thread>
#include <utility>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "com/Exception.h"
#include "com/PlacementAlloc.h"
#include "processing/interprocess/CreateUuidString.h"
#include "processing/interprocess/SessionManagerSegment.h"

namespace qdr {
namespace processing {
namespace interprocess {

using tovrin::com::PlacementAlloc;
using tovrin::com::PointerIterator;
using tovrin::com::exceptions::IllegalStateException;

namespace {

// The shared time stamp: whole seconds since 1970, low 32 bits.
std::uint32_t currentStamp() { return static_cast<std::uint32_t>(std::time(nullptr)); }

using Word = std::atomic<std::uint32_t>;

// How long the first initialisation waits for a lock word held while no manager is
// counted: far longer than a live holder holds it (a few reads or writes), short for
// a user waiting on the host. Held for longer, it was left by a process that died.
constexpr std::chrono::milliseconds leftHeldWordWait(1000);

// How long detach waits for a heartbeat under way: far longer than one runs.
constexpr std::chrono::milliseconds runningHeartbeatWait(1000);

} // namespace

SessionManager::SessionManager()
    : lastModified(nullptr), heartbeat(nullptr), attachCount(nullptr), lock(nullptr), sessions(nullptr),
      attached(false) {}

SessionManager::~SessionManager() {
    detach();
    dummy.reset();
    heartbeatTimer.reset();
    region.reset();
    shm.reset();
    segmentName.clear();
}

void SessionManager::setSession(SessionEntry& entry, const std::string& sessionId, const SessionPair& session) {
    interprocess::setSession(entry, sessionId, session);
}

void SessionManager::initManager(std::string name, int attempt) {
    segmentName = name;
    // A segment whose managers have stopped beating is let go and opened again,
    // up to staleLooks looks in all.
    for (;; ++attempt) {
        mapSegment(name);
        if (!isStaleAt(currentStamp()))
            break;
        releaseSegment();
        if (attempt >= sessionsegment::staleLooks - 1)
            TOVRIN_THROW(IllegalStateException, "SessionManager::initManager failed.");
    }
    try {
        attachUnderLockWord();
        startHeartbeat();
    } catch (...) {
        // Without its heartbeat this process must not stay counted.
        detach();
        throw;
    }
}

void SessionManager::mapSegment(const std::string& name) {
    CreatedShm created = createShmReportingFresh(name.c_str(), sessionsegment::createdSize);
    RegionPtr view;
    try {
        view = mapShm(created.shm);
    } catch (...) {
        // A segment made here and never mapped is not left behind; one that was
        // joined is left to its holders.
        created.shm.reset();
        if (created.fresh)
            removeShm(name.c_str());
        throw;
    }
    // Outside the contract, and too small to hold the records: refuse it before
    // anything is read or written.
    if (view->get_size() < sessionsegment::layoutSize) {
        view.reset();
        created.shm.reset();
        removeShm(name.c_str());
        TOVRIN_THROW(IllegalStateException, "SessionManager: session segment too small.");
    }

    PointerIterator cursor(view->get_address(), view->get_size());
    std::lock_guard<std::mutex> guard(heartbeatMutex);
    lastModified = PlacementAlloc<Word>(cursor).allocate(1);
    lock = PlacementAlloc<SpinLockWord>(cursor).allocate(1);
    sessions = PlacementAlloc<SessionTable>(cursor).allocate(1);
    heartbeat = PlacementAlloc<Word>(cursor).allocate(1);
    attachCount = PlacementAlloc<Word>(cursor).allocate(1);
    shm = created.shm;
    region = view;
}

// The first initialisation is decided and done under the lock word, together
// with the attach: two managers meeting a segment with no manager attached
// cannot both initialise it, and a receiver holding the word is waited for, not
// overrun. A word that stays held with no manager counted was left by a process
// that died holding it; it is taken over after a bounded wait (lockForAttach).
void SessionManager::attachUnderLockWord() {
    const bool countedInTakeOver = lockForAttach();
    std::lock_guard<SpinLockWord> guard(*lock, std::adopt_lock);
    if (countedInTakeOver || attachCount->load() == 0) {
        new (sessions) SessionTable();
        heartbeat->store(currentStamp());
    }
    if (!countedInTakeOver)
        attachCount->fetch_add(1);
    attached = true;
}

void SessionManager::startHeartbeat() {
    if (heartbeatTimer)
        return;
    boost::shared_ptr<Dummy> token = boost::make_shared<Dummy>();
    HeartbeatTimer::Ptr timer = HeartbeatTimer::create(sessionsegment::heartbeatPeriodMs);
    timer->setNumCalls(-1);
    timer->addTrackedListener(boost::bind(&SessionManager::onHeartbeat, this), token);
    dummy = token;
    heartbeatTimer = timer;
    heartbeatTimer->start();
}

bool SessionManager::lockForAttach() noexcept {
    if (attachCount->load() == 0) {
        if (lock->try_lock_for(leftHeldWordWait))
            return false;
        // Left held by a dead process. Of several managers that gave up waiting at the
        // same moment, the one that counts itself first takes the word over (it stays
        // at 1, now this manager's); the others wait for it as for any holder. The
        // heartbeat is fresh before the count says that a manager is there.
        heartbeat->store(currentStamp());
        std::uint32_t none = 0;
        if (attachCount->compare_exchange_strong(none, 1))
            return true;
    }
    lock->lock();
    return false;
}

bool SessionManager::isStaleAt(std::uint32_t now) const {
    // Acquire: an attaching manager stores a fresh heartbeat before it counts
    // itself; a count seen here must come with that heartbeat, or a live segment
    // would look stale.
    if (attachCount->load(std::memory_order_acquire) == 0)
        return false;
    // Relaxed: the stamp is one whole word compared with the clock alone, and no
    // other bytes are read on its word; 4 s of slack dwarf a moment-old value.
    const std::int32_t ahead = static_cast<std::int32_t>(now - heartbeat->load(std::memory_order_relaxed));
    return ahead > sessionsegment::stalenessLimitSeconds || ahead < -sessionsegment::stalenessLimitSeconds;
}

void SessionManager::attachAgainIfDetached() {
    if (attached)
        return;
    if (segmentName.empty())
        TOVRIN_THROW(IllegalStateException, "SessionManager: not attached.");
    initManager(segmentName, 0);
}

void SessionManager::addSession(const std::string& sessionId, const SessionPair& session) {
    attachAgainIfDetached();
    std::lock_guard<SpinLockWord> guard(*lock);
    addUnderLockWord(sessionId, session);
}

bool SessionManager::addSessionIfRoom(const std::string& sessionId, const SessionPair& session) {
    attachAgainIfDetached();
    std::lock_guard<SpinLockWord> guard(*lock);
    if (sessions->findFreeSlot() < 0)
        return false;
    addUnderLockWord(sessionId, session);
    return true;
}

void SessionManager::addUnderLockWord(const std::string& sessionId, const SessionPair& session) {
    sessions->addSession(sessionId, session);
    // Relaxed: stored under the lock word, whose release publishes it with the table.
    lastModified->store(currentStamp(), std::memory_order_relaxed);
}

std::string SessionManager::createSession(const SessionPair& session) {
    const std::string sessionId = createUuidString();
    addSession(sessionId, session);
    return sessionId;
}

void SessionManager::releaseSession(const std::string& sessionId) {
    attachAgainIfDetached();
    std::lock_guard<SpinLockWord> guard(*lock);
    sessions->removeSession(sessionId);
    // Relaxed: stored under the lock word, whose release publishes it with the table.
    lastModified->store(currentStamp(), std::memory_order_relaxed);
}

void SessionManager::releaseSession(const std::string& sessionId, const std::string& streamName) {
    attachAgainIfDetached();
    std::lock_guard<SpinLockWord> guard(*lock);
    sessions->removeSession(sessionId, streamName);
    // Relaxed: stored under the lock word, whose release publishes it with the table.
    lastModified->store(currentStamp(), std::memory_order_relaxed);
}

void SessionManager::releaseGoneSenders() {
    attachAgainIfDetached();
    std::vector<SessionPair> listed;
    listed.reserve(SessionTable::capacity);
    {
        std::lock_guard<SpinLockWord> guard(*lock);
        sessions->getStreams(listed);
    }
    // Outside the lock word, which is held only for a few reads or writes. Every
    // process of the user writes the table: only names of the form that stream names
    // are made in are looked at, so that no entry leads to another program's object.
    // The gone ones are gathered at the front of the listing by swaps: from the first
    // removal on nothing allocates, so no failure comes between a name removed and
    // its entry freed.
    std::size_t gone = 0;
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (isUuidString(listed[i].second) && removeShmUnlessHeld(listed[i].second.c_str()))
            std::swap(listed[gone++], listed[i]);
    if (gone == 0)
        return;
    // Freed only where an entry still holds the same id and stream name: one that
    // its sender released meanwhile, or that another took, is not touched. Stream
    // names are new random ones, so a gone name comes back under no live sender.
    std::lock_guard<SpinLockWord> guard(*lock);
    for (std::size_t i = 0; i < gone; ++i)
        sessions->removeSession(listed[i].first, listed[i].second);
    // Relaxed: stored under the lock word, whose release publishes it with the table.
    lastModified->store(currentStamp(), std::memory_order_relaxed);
}

void SessionManager::clearGoneSenders() noexcept {
    try {
        releaseGoneSenders();
    } catch (...) {
        // Others' leftovers: the next clearing looks again.
    }
    retryRefusedRemovals();
}

SessionPair SessionManager::getSession(const std::string& sessionId) {
    attachAgainIfDetached();
    std::lock_guard<SpinLockWord> guard(*lock);
    return sessions->getSession(sessionId);
}

std::string SessionManager::getInstanceName(const std::string& sessionId) { return getSession(sessionId).second; }

void SessionManager::getSessionKeys(std::vector<std::string>& keys) {
    attachAgainIfDetached();
    std::lock_guard<SpinLockWord> guard(*lock);
    sessions->getSessionKeys(keys);
}

void SessionManager::getSessionKeys(std::list<std::string>& keys) {
    attachAgainIfDetached();
    std::lock_guard<SpinLockWord> guard(*lock);
    sessions->getSessionKeys(keys);
}

void SessionManager::clearSessions() {
    attachAgainIfDetached();
    std::lock_guard<SpinLockWord> guard(*lock);
    sessions->clear();
}

std::uint32_t SessionManager::getNumSessions() {
    attachAgainIfDetached();
    return sessions->getCount();
}

bool SessionManager::isHeartbeatStale() {
    attachAgainIfDetached();
    return isStaleAt(currentStamp());
}

void SessionManager::onHeartbeat() {
    std::lock_guard<std::mutex> guard(heartbeatMutex);
    if (lock == nullptr || heartbeat == nullptr)
        return;
    std::lock_guard<SpinLockWord> segmentGuard(*lock);
    // Relaxed: stored under the lock word; readers take the stamp as a lone word.
    heartbeat->store(currentStamp(), std::memory_order_relaxed);
}

void SessionManager::releaseSegment() noexcept {
    // Counted in the segment, the manager leaves its count first: not attached from
    // here on, its next use attaches (and counts) again.
    if (attached) {
        std::lock_guard<SpinLockWord> guard(*lock);
        const std::uint32_t count = attachCount->load();
        if (count > 0)
            attachCount->store(count - 1);
        attached = false;
    }
    {
        std::lock_guard<std::mutex> guard(heartbeatMutex);
        lastModified = nullptr;
        lock = nullptr;
        sessions = nullptr;
        heartbeat = nullptr;
        attachCount = nullptr;
    }
    region.reset();
    shm.reset();
    removeShm(segmentName.c_str());
}

void SessionManager::detach() noexcept {
    if (region)
        releaseSegment();
    // The listener goes with its token; a timer still armed ends at its next expiry.
    // A heartbeat under way holds the token until its listener returns: it is waited
    // for, so that none runs on into a manager that is being destroyed. It takes
    // microseconds (the lock word it may have waited for was let go above), so the
    // wait is bounded: at a Windows process exit the worker may have been ended in
    // the middle of one, and its token is then never let go.
    const boost::weak_ptr<Dummy> token = dummy;
    dummy.reset();
    heartbeatTimer.reset();
    const auto giveUp = std::chrono::steady_clock::now() + runningHeartbeatWait;
    while (!token.expired() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
