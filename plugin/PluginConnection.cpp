// The plug-in's connection to the transport: its stream and its session entry.

#include "plugin/Plugin.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "com/Exception.h"
#include "dsp/ErrorBox.h"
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

    // The new stream is made whole before the old one is touched, so that any
    // failure to make it leaves the plug-in connected (and registered) as it
    // was: the old stream, block size, ring and latency go on together.
    interprocess::OstrellManager* manager = nullptr;
    std::string nextName;
    std::shared_ptr<interprocess::Stream> next;
    try {
        if (instanceName.empty())
            instanceName = makeInstanceName();
        manager = interprocess::OstrellManager::instance();
        nextName = interprocess::createUuidString();
        const std::uint64_t numParameters = host->getNumParameters();
        const std::uint64_t numOutputs = host->getNumOutputs();
        next = interprocess::Stream::create(nextName, static_cast<std::uint32_t>(size),
                                            static_cast<std::uint32_t>(numOutputs),
                                            static_cast<std::uint32_t>(numParameters));
        seedParameters(*next);
    } catch (const tovrin::com::exceptions::IllegalArgumentException& e) {
        // A size that no stream takes is never taken.
        tovrin::dsp::showErrorBox(e.what());
        return false;
    } catch (const std::exception& e) {
        tovrin::dsp::showErrorBox(e.what());
        // Without a stream there is nothing to keep: the size is taken, and
        // the next sample rate or chunk tries again.
        return !stream;
    }

    try {
        // Only a held stream is released: an instance restored from the chunk
        // of a twin has no entry of its own yet, and must not take the twin's.
        if (stream)
            closeStream();
    } catch (const std::exception& e) {
        tovrin::dsp::showErrorBox(e.what()); // the old entry stays, so does its stream
        return false;
    }
    try {
        replaceStream(next, nextName);
        settleParameters(*next);

        // Always a new entry: the old one, if any, was released above.
        const interprocess::SessionPair session(nextName, instanceName);
        if (sessionId.empty())
            sessionId = manager->createSession(session);
        else
            manager->addSession(sessionId, session);
    } catch (const std::exception& e) {
        // The new stream stays held without an entry.
        tovrin::dsp::showErrorBox(e.what());
    }
    return true;
}

void Plugin::closeStream() {
    if (sessionId.empty())
        return;
    interprocess::OstrellManager::instance()->releaseSession(sessionId, streamName);
    replaceStream(nullptr, std::string());
}

void Plugin::seedParameters(interprocess::Stream& next) {
    float* cells = next.getParameters();
    if (!cells)
        return;
    const std::uint32_t count = std::min<std::uint32_t>(next.getNumParameters(), parameterCount);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t bits = parameterValues[i].load(std::memory_order_seq_cst);
        std::memcpy(&cells[i], &bits, sizeof bits);
    }
}

void Plugin::settleParameters(interprocess::Stream& next) {
    float* cells = next.getParameters();
    if (!cells)
        return;
    // A parameter call that ran before the stream was published wrote only the
    // kept value; one that runs now writes the kept value, then the cell. So a
    // cell written from a kept value that has changed since is written again,
    // until the kept value stands: the cell then holds the last value set.
    const std::uint32_t count = std::min<std::uint32_t>(next.getNumParameters(), parameterCount);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t bits = parameterValues[i].load(std::memory_order_seq_cst);
        for (;;) {
            float value;
            std::memcpy(&value, &bits, sizeof value);
            __atomic_store(&cells[i], &value, __ATOMIC_SEQ_CST);
            // Compared as bits: a NaN stands as well as any value.
            const std::uint32_t now = parameterValues[i].load(std::memory_order_seq_cst);
            if (now == bits)
                break;
            bits = now;
        }
    }
}

} // namespace ostrell
} // namespace processing
} // namespace qdr
