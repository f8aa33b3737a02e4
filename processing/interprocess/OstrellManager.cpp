#include "processing/interprocess/OstrellManager.h"

#include <loki/Singleton.h>

#include "processing/interprocess/SessionManagerSegment.h"

namespace qdr {
namespace processing {
namespace interprocess {

namespace {

typedef Loki::SingletonHolder<OstrellManager, Loki::CreateUsingNew, Loki::DefaultLifetime, Loki::SingleThreaded> Holder;

// The manager that the holder keeps, once instance() has handed it out; the holder
// itself does not tell whether it holds one without making it.
OstrellManager* held = nullptr;

std::string& segmentNameOfInstance() {
    static std::string name = sessionsegment::defaultName;
    return name;
}

} // namespace

OstrellManager::OstrellManager(const std::string& segmentName) { initManager(segmentName, 0); }

OstrellManager::~OstrellManager() {
    if (held == this)
        held = nullptr;
}

OstrellManager* OstrellManager::instance() {
    OstrellManager& manager = Holder::Instance();
    held = &manager;
    manager.attachAgainIfDetached();
    return &manager;
}

void OstrellManager::detachInstance() noexcept {
    if (held != nullptr)
        held->detach();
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
