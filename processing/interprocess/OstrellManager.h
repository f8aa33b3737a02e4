#pragma once
// The one session manager of a process, over the session segment
// "Quendra.OstrellManager": created on first use, destroyed at exit. The sender
// plug-in registers and releases its sessions through it; a receiving side lists
// the sessions, looks one up and opens its stream.
//
// Threads: the host's main thread makes every call, some hosts from a second
// thread too (a preset loader): instance() makes and attaches the manager for one
// caller at a time, and a manager it has handed out stays attached until
// detachInstance, so that calls on it that change nothing of the manager itself
// (the table's operations, the clearing) may run on both.

#include <memory>
#include <string>

#include "processing/interprocess/SessionManager.h"
#include "processing/interprocess/Stream.h"

namespace qdr {
namespace processing {
namespace interprocess {

class OstrellManager : public SessionManager {
public:
    // Attaches to segment `segmentName` (initManager with attempt 0). The default is
    // the name instance() uses: "Quendra.OstrellManager" unless a test changed it.
    // Throws what initManager throws.
    explicit OstrellManager(const std::string& segmentName = instanceSegmentName());
    ~OstrellManager() override;

    // The process's manager, made when there is none (Loki's singleton holder:
    // created by new, destroyed at exit), under a lock of its own. A manager that
    // detach()ed attaches again here first.
    // Throws: what the constructor or initManager throws (no manager is made then,
    // or the held one stays detached; the next call tries again); std::logic_error
    // "Dead Reference Detected" for the first call after the manager was destroyed
    // at exit (a call after that makes a new one).
    static OstrellManager* instance();

    // Takes the process's manager, when there is one, out of the segment's managers
    // (SessionManager::detach); makes none and never throws. The sender plug-in calls
    // it when its last instance in the process goes, after stopAllTimers: from then on
    // no heartbeat of this process runs, so it must not stay counted.
    static void detachInstance() noexcept;

    // The pair's first string: the name of the session's stream segment.
    static std::string getStreamName(const SessionPair& session);

    // The stream of session `sessionId`, opened by name; an empty pointer when no
    // entry holds the id or the stream cannot be opened.
    std::shared_ptr<Stream> openStream(const std::string& sessionId);

    // The segment name instance() creates its manager with. Tests set a name of
    // their own before the first instance(), so they never touch a real session.
    static const std::string& instanceSegmentName();
    static void setInstanceSegmentName(const std::string& name);
};

} // namespace interprocess
} // namespace processing
} // namespace qdr
