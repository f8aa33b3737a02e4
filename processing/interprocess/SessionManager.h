#pragma once
// Attaches this process to a session segment (SessionManagerSegment.h): opens or
// creates it, initialises it when no manager is attached, refuses one whose
// managers have stopped refreshing its heartbeat, counts itself in its
// attachCount, refreshes the heartbeat every 3 s on the timer worker thread, and
// offers the session table under the segment's lock word.
//
// A process counts in attachCount only while its heartbeat runs: once the timers
// are stopped for good (stopAllTimers, when the last plug-in instance goes),
// detach() takes it out, and the next use attaches it again with a new heartbeat.
//
// Threads: one owner thread (the host's main thread) makes every call but
// onHeartbeat, which the timer worker thread makes. While the manager stays
// attached, the table's operations and the clearing may also run on a second
// thread at once (a host's preset loader): they change nothing of the manager
// itself, and the lock word orders their work on the segment. Other processes
// work on the same segment at the same time; the lock word orders them all.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "com/GenericTimer.h"
#include "processing/interprocess/SessionEntry.h"
#include "processing/interprocess/SessionTable.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/SpinLockWord.h"

namespace qdr {
namespace processing {
namespace interprocess {

// The system's one kind of timer, which the heartbeat is.
typedef tovrin::com::GenericTimer<tovrin::com::BoostTimerIIEventPolicy, tovrin::com::BoostTimermplPolicy2>
    HeartbeatTimer;

class SessionManager {
public:
    // The heartbeat listener's lifetime token: the listener ends with it.
    struct Dummy {};

    // Detached: nothing is opened.
    SessionManager();

    // Detaches (as detach()) and lets go of everything.
    virtual ~SessionManager();

    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Requires: the manager is detached (a second attach would count it twice).
    // Attaches to segment `name`, creating it (44800 bytes) when no process holds it.
    // A segment with no manager attached is initialised first: every entry zeroed,
    // count 0, heartbeat now (lastModified keeps its value); a lock word that stays
    // held there for a second was left by a dead process and is taken over (a live
    // holder is waited for as at every locked call). A segment with managers
    // attached whose heartbeat is more than 4 s away from the clock is let go and
    // opened again at once, four looks in all (attempt counts them, from 0). Then
    // attachCount + 1 and, at the first attach, the 3000 ms heartbeat starts.
    // Throws: IllegalStateException "SessionManager::initManager failed." at the
    // fourth stale look; IllegalStateException "SessionManager: session segment
    // too small." for an existing segment smaller than the layout (it is neither read
    // nor written); interprocess_exception when the segment cannot be opened or
    // mapped; the timer's errors. After a throw the manager is detached and
    // attachCount is as it was.
    void initManager(std::string name, int attempt);

    // The table's operations, each under the lock word. They need an attached
    // manager; a detached one that was attached before attaches again first (and
    // passes on what initManager throws), one that never was throws
    // IllegalStateException "SessionManager: not attached.".

    // Adds an entry (another one when the id is there already) and stamps
    // lastModified. Throws IllegalStateException "SessionManager: no sessions left"
    // for a full table, the errors of setSession for bad strings; the addition then
    // changes nothing.
    void addSession(const std::string& sessionId, const SessionPair& session);
    // As addSession, but a full table is no error: false, and nothing changes. For a
    // caller that clears away gone senders (clearGoneSenders) once it holds no lock of
    // its own, and then adds again.
    bool addSessionIfRoom(const std::string& sessionId, const SessionPair& session);
    // As addSession under a new random id (createUuidString), which it returns.
    std::string createSession(const SessionPair& session);
    // Frees the first entry of the id, if any; stamps lastModified in any case.
    void releaseSession(const std::string& sessionId);
    // Frees the first entry of the id that also names stream `streamName`, if any:
    // an instance's own entry, never that of another registered under the same
    // id. Stamps lastModified in any case.
    void releaseSession(const std::string& sessionId, const std::string& streamName);
    // Frees every entry whose stream segment no process holds any more (a sender
    // killed, or gone without closing), and on POSIX removes that segment's name
    // (removeShmUnlessHeld). The entries are listed under the lock word, their
    // streams looked at without it (at most 128 looks, none of which waits), and an
    // entry is freed under the lock word only while it still holds the same id and
    // stream name; lastModified is stamped when one was. Only stream names of the
    // form that stream names are made in (isUuidString) are looked at; an entry with
    // any other name stays and its name is never opened, and so does one whose
    // segment's holders cannot be told now (a decision byte locked at that moment, an
    // error) or whose segment a receiver or a live sender holds. Throws what the
    // attach throws, and std::bad_alloc.
    void releaseGoneSenders();
    // What a sender does after it has registered or released, once it holds no lock
    // of its own: releaseGoneSenders, then retryRefusedRemovals (ShmCom.h) for the
    // stream names this process could not remove when it let them go. Never waits
    // on another process's segment; a failure is dropped (the next clearing looks
    // again). Never throws.
    void clearGoneSenders() noexcept;
    // The pair of the first entry of the id; two empty strings when there is none.
    SessionPair getSession(const std::string& sessionId);
    // The instance name of the first entry of the id; empty when there is none.
    std::string getInstanceName(const std::string& sessionId);
    // Appends the id of every occupied entry, in table order, behind the keys given.
    void getSessionKeys(std::vector<std::string>& keys);
    void getSessionKeys(std::list<std::string>& keys);
    // Frees every entry; lastModified is not stamped.
    void clearSessions();
    // The table's count, read alone without the lock.
    std::uint32_t getNumSessions();
    // True when managers are counted and the heartbeat is more than 4 s away from the
    // clock (read without the lock).
    bool isHeartbeatStale();

    // The heartbeat listener, on the timer worker thread: stamps the heartbeat under
    // the lock word; does nothing once the segment has been let go.
    void onHeartbeat();

    // Lets go of the segment's mapping (on POSIX the name goes with its last holder).
    // An attached manager first takes itself out of attachCount (under the lock word):
    // from then on it is not attached, and its next use attaches again. The name, the
    // timer and the token stay. Never throws.
    void releaseSegment() noexcept;

    // Takes this process out of the segment's managers: attachCount - 1 under the
    // lock word, the mapping let go, the heartbeat timer and its token dropped. The
    // next use attaches again (a new heartbeat on the worker that lives then).
    // Nothing when not attached. A heartbeat already under way is waited for (it may
    // wait for the lock word itself), for a second at most: longer, its worker has
    // been ended under it (a Windows process exit). Call it once the timers have been
    // stopped for good, never from a timer listener. Never throws.
    void detach() noexcept;

    // True from a successful initManager to detach.
    bool isAttached() const { return attached; }

    // Writes a session into an entry (the table's own writer). Throws
    // IllegalStateException "SessionManager: setSession out of bounds" for a string of
    // 100 characters or more; nothing is written then.
    static void setSession(SessionEntry& entry, const std::string& sessionId, const SessionPair& session);

protected:
    // Attaches again (initManager with the last name, attempt 0) when detached.
    // Throws what initManager throws; IllegalStateException "SessionManager: not
    // attached." when the manager was never given a name.
    void attachAgainIfDetached();

private:
    // initManager's steps. Maps segment `name` and points the records into it
    // (throws "SessionManager: session segment too small." as initManager).
    void mapSegment(const std::string& name);
    // Initialises the mapped segment when no manager is attached, and counts this
    // manager in attachCount, under the lock word.
    void attachUnderLockWord();
    // Starts the heartbeat timer, unless it runs already.
    void startHeartbeat();
    // The addition itself, under the lock word, which the caller holds.
    void addUnderLockWord(const std::string& sessionId, const SessionPair& session);

    bool isStaleAt(std::uint32_t now) const;
    // Takes the lock word for the attach. True when it took over a word left held by
    // a dead process and counted this manager in attachCount in doing so.
    bool lockForAttach() noexcept;

    // Into the mapped segment; null while not attached. The pointers are set and
    // cleared under heartbeatMutex, which onHeartbeat holds while it uses them.
    std::atomic<std::uint32_t>* lastModified;
    std::atomic<std::uint32_t>* heartbeat;
    std::atomic<std::uint32_t>* attachCount;
    std::string segmentName;
    SpinLockWord* lock;
    SessionTable* sessions;
    SharedMemoryPtr shm;
    RegionPtr region;
    HeartbeatTimer::Ptr heartbeatTimer;
    boost::shared_ptr<Dummy> dummy;

    bool attached;
    std::mutex heartbeatMutex;
};

} // namespace interprocess
} // namespace processing
} // namespace qdr
