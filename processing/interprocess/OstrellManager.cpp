#include "processing/interprocess/OstrellManager.h"

#include <atomic>
#include <mutex>

#include <loki/Singleton.h>

#include "processing/interprocess/SessionManagerSegment.h"

namespace qdr {
namespace processing {
namespace interprocess {

namespace {

typedef Loki::SingletonHolder<OstrellManager, Loki::CreateUsingNew, Loki::DefaultLifetime, Loki::SingleThreaded> Holder;

// The manager that the holder keeps, once instance() has handed it out; the holder
// itself does not tell whether it holds one without making it.
std::atomic<OstrellManager*> held{nullptr};

// Some hosts call instances from two threads (a preset loader beside the main
// thread): the holder's making of the manager and an attach are theirs one at a time.
std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& segmentNameOfInstance() {
    static std::string name = sessionsegment::defaultName;
    return name;
}

} // namespace

OstrellManager::OstrellManager(const std::string& segmentName) { initManager(segmentName, 0); }

OstrellManager::~OstrellManager() {
    OstrellManager* self = this;
    held.compare_exchange_strong(self, nullptr);
}

OstrellManager* OstrellManager::instance() {
    const std::lock_guard<std::mutex> guard(instanceMutex());
    OstrellManager& manager = Holder::Instance();
    held.store(&manager);
    manager.attachAgainIfDetached();
    return &manager;
}

void OstrellManager::detachInstance() noexcept {
    if (OstrellManager* manager = held.load())
        manager->detach();
}

std::string OstrellManager::getStreamName(const SessionPair& session) { return session.first; }

std::shared_ptr<Stream> OstrellManager::openStream(const std::string& sessionId) {
    const std::string name = getStreamName(getSession(sessionId));
    if (name.empty())
        return std::shared_ptr<Stream>();
    return Stream::open(name);
}

const std::string& OstrellManager::instanceSegmentName() { return segmentNameOfInstance(); }

void OstrellManager::setInstanceSegmentName(const std::string& name) { segmentNameOfInstance() = name; }

} // namespace interprocess
} // namespace processing
} // namespace qdr
