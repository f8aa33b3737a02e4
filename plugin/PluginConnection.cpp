// The plug-in's connection to the transport: its stream and its session entry.

#include "plugin/Plugin.h"

#include <exception>

#include "com/Exception.h"
#include "plugin/ErrorBox.h"
#include "plugin/InstanceName.h"
#include "processing/interprocess/CreateUuidString.h"
#include "processing/interprocess/OstrellManager.h"

namespace qdr {
namespace processing {
namespace ostrell {

std::string Plugin::getName() { return "OstrellSender"; }

std::string Plugin::makeInstanceName() { return formatInstanceName(getName(), localTimeNow()); }

bool Plugin::connect() { return connectFor(blockSize.load()); }

bool Plugin::connectFor(std::int32_t size) {
    if (size == 0)
        return true;
    if (stream && stream->getBlockSize() == static_cast<std::uint32_t>(size))
        return true;
    try {
        if (instanceName.empty())
            instanceName = makeInstanceName();
        interprocess::OstrellManager* manager = interprocess::OstrellManager::instance();
        const std::string streamName = interprocess::createUuidString();
        const std::uint64_t numParameters = host->getNumParameters();
        const std::uint64_t numOutputs = host->getNumOutputs();
        // The new stream is made before the old one goes, so that a block size
        // that the stream refuses leaves the plug-in connected as it was.
        std::shared_ptr<interprocess::Stream> next;
        try {
            next = interprocess::Stream::create(streamName, static_cast<std::uint32_t>(size),
                                                static_cast<std::uint32_t>(numOutputs),
                                                static_cast<std::uint32_t>(numParameters));
        } catch (const tovrin::com::exceptions::IllegalArgumentException& e) {
            showErrorBox(e.what());
            return false;
        }
        closeStream();
        replaceStream(next);

        // Always a new entry: the old one, if any, was released above.
        const interprocess::SessionPair session(streamName, instanceName);
        if (sessionId.empty())
            sessionId = manager->createSession(session);
        else
            manager->addSession(sessionId, session);
    } catch (const std::exception& e) {
        showErrorBox(e.what());
    }
    return true;
}

void Plugin::closeStream() {
    if (sessionId.empty())
        return;
    interprocess::OstrellManager::instance()->releaseSession(sessionId);
    replaceStream(nullptr);
}

} // namespace ostrell
} // namespace processing
} // namespace qdr
