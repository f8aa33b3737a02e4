// The plug-in's connection to the transport: its stream and its session entry.

#include "plugin/Plugin.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "com/Exception.h"
#include "plugin/DeadlineLock.h"
#include "plugin/InstanceName.h"
#include "plugin/PendingBoxes.h"
#include "plugin/StateChunk.h"
#include "processing/interprocess/CreateUuidString.h"
#include "processing/interprocess/OstrellManager.h"

namespace qdr {
namespace processing {
namespace ostrell {

std::string Plugin::getName() { return "OstrellSender"; }

std::string Plugin::makeInstanceName() { return formatInstanceName(getName(), localTimeNow()); }

void Plugin::swapWord(std::string& word, std::string& with) {
    const std::lock_guard<std::mutex> guard(wordsMutex);
    word.swap(with);
}

void Plugin::swapWords(std::string& id, std::string& name) {
    const std::lock_guard<std::mutex> guard(wordsMutex);
    sessionId.swap(id);
    instanceName.swap(name);
}

bool Plugin::connect(PendingBoxes& boxes) { return connectFor(blockSize.load(), boxes); }

bool Plugin::connectFor(std::int32_t size, PendingBoxes& boxes) {
    if (size == 0)
        return true;
    if (stream && stream->getBlockSize() == static_cast<std::uint32_t>(size)) {
        // A stream left without an entry (the table was full, say) is listed
        // at the next chance, not only once the block size changes.
        if (!registered)
            registerStream(boxes);
        return true;
    }

    // The new stream is made whole before the old one is touched, so that any
    // failure to make it leaves the plug-in connected (and registered) as it
    // was: the old stream, block size, ring and latency go on together.
    NewStream next;
    try {
        if (instanceName.empty()) {
            std::string name = makeInstanceName();
            swapWord(instanceName, name);
        }
        next = makeStream(size);
    } catch (const tovrin::com::exceptions::IllegalArgumentException& e) {
        // A size that no stream takes is never taken.
        boxes.add(e.what());
        return false;
    } catch (const std::exception& e) {
        boxes.add(e.what());
        // Without a stream there is nothing to keep: the size is taken, and
        // the next sample rate or chunk tries again.
        return !stream;
    }
    if (!releaseEntry(boxes))
        return false;
    replaceStream(std::move(next.stream), std::move(next.name));
    registerStream(boxes);
    return true;
}

bool Plugin::restoreChunk(const void* data, std::int32_t size, PendingBoxes& boxes) {
    // Read aside, so that a chunk that is not taken leaves both words.
    std::string id = sessionId, name = instanceName;
    readStateChunk(data, size, id, name);

    if (!stream || blockSize.load() == 0) {
        // Nothing to keep: a stream that the host left at block size 0 is let
        // go, and nothing is made until the next block size. Without a stream
        // no entry is held, and the manager is not needed for that.
        try {
            closeStream();
        } catch (const std::exception& e) {
            boxes.add(e.what()); // the entry stays, so does its stream
            return false;
        }
        swapWords(id, name);
        connect(boxes);
        return true;
    }

    // Connected: the stream of the restored session is made first; the old
    // entry and stream go only once it is there.
    NewStream next;
    try {
        next = makeStream(blockSize.load());
    } catch (const std::exception& e) {
        boxes.add(e.what());
        return false;
    }
    if (!releaseEntry(boxes))
        return false;
    swapWords(id, name);
    replaceStream(std::move(next.stream), std::move(next.name));
    registerStream(boxes);
    return true;
}

Plugin::NewStream Plugin::makeStream(std::int32_t size) {
    interprocess::OstrellManager::instance();
    NewStream next;
    next.name = interprocess::createUuidString();
    const std::uint64_t numParameters = host->getNumParameters();
    const std::uint64_t numOutputs = host->getNumOutputs();
    next.stream =
        interprocess::Stream::create(next.name, static_cast<std::uint32_t>(size),
                                     static_cast<std::uint32_t>(numOutputs), static_cast<std::uint32_t>(numParameters));
    seedParameters(*next.stream);
    return next;
}

bool Plugin::releaseEntry(PendingBoxes& boxes) {
    // Only an entry of the held stream is released: an instance restored from
    // the chunk of a twin has none of its own yet, and must not take the twin's.
    if (!registered)
        return true;
    interprocess::OstrellManager* manager = nullptr;
    try {
        manager = interprocess::OstrellManager::instance();
        manager->releaseSession(sessionId, streamName);
    } catch (const std::exception& e) {
        boxes.add(e.what()); // the old entry stays, so does its stream
        return false;
    }
    registered = false;
    clearingDue = manager;
    return true;
}

void Plugin::registerStream(PendingBoxes& boxes, Listing attempt) {
    listingDue = false;
    try {
        // Always a new entry: the held stream has none.
        const interprocess::SessionPair session(streamName, instanceName);
        interprocess::OstrellManager* manager = interprocess::OstrellManager::instance();
        if (attempt == Listing::lastTry) {
            if (sessionId.empty()) {
                std::string id = manager->createSession(session);
                swapWord(sessionId, id);
            } else
                manager->addSession(sessionId, session);
            // Just cleared: nothing is due after it.
            registered = true;
            return;
        }
        std::string id = sessionId.empty() ? interprocess::createUuidString() : sessionId;
        const bool added = manager->addSessionIfRoom(id, session);
        clearingDue = manager;
        if (!added) {
            // Senders that are gone may be what fills it: the last try comes
            // after the clearing, once the mutex is let go.
            listingDue = true;
            return;
        }
        swapWord(sessionId, id);
        registered = true;
    } catch (const std::exception& e) {
        // The stream stays held without an entry; the next connect tries again.
        boxes.add(e.what());
    }
}

void Plugin::closeStream() {
    if (sessionId.empty())
        return;
    if (registered) {
        interprocess::OstrellManager* manager = interprocess::OstrellManager::instance();
        manager->releaseSession(sessionId, streamName);
        registered = false;
        clearingDue = manager;
    }
    replaceStream(nullptr, std::string());
}

Plugin::AfterMutex Plugin::takeAfterMutex() noexcept {
    AfterMutex due;
    due.clearing = clearingDue;
    due.listing = listingDue;
    clearingDue = nullptr;
    return due;
}

void Plugin::runAfterMutex(const AfterMutex& due, PendingBoxes& boxes) noexcept {
    // The manager was had under the mutex, and stays attached while an instance
    // lives: the clearing reads nothing of this instance.
    if (due.clearing)
        due.clearing->clearGoneSenders();
    if (!due.listing)
        return;
    try {
        DeadlineLock lock(mutex);
        // Another call may have listed or replaced the stream meanwhile.
        if (listingDue && stream && !registered)
            registerStream(boxes, Listing::lastTry);
    } catch (...) {
        // The mutex was not had: the stream stays without an entry until the
        // next connect lists it.
    }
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
