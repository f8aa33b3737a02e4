#include "plugin/Plugin.h"

#include <exception>
#include <thread>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "plugin/DeadlineLock.h"
#include "plugin/PendingBoxes.h"
#include "processing/interprocess/OstrellManager.h"

namespace qdr {
namespace processing {
namespace ostrell {

std::int32_t Plugin::pluginInstanceCount = 0;
tovrin::com::WorkerThreadRef Plugin::pluginWorkerThreadRef;

namespace {

// How long the latency report waits behind the last change of block size.
const int latencyDelayMs = 500;

} // namespace

void updateHostLatency(tovrin::dsp::IHost* host, std::int32_t samples) { host->setLatency(samples); }

Plugin::Plugin()
    : host(nullptr), trackingDummy(boost::make_shared<TrackingDummy>()), blockSize(0), sampleRate(0.0f),
      dcStream(0, 0, std::allocator<float>(), true), registered(false), clearingDue(nullptr), listingDue(false),
      settling(false) {
    for (std::atomic<std::uint32_t>& value : parameterValues)
        value.store(0, std::memory_order_relaxed); // 0.0f
    // The worker is taken before the count goes up, so that a failure to make
    // it leaves no instance counted that never lived.
    if (pluginInstanceCount == 0)
        pluginWorkerThreadRef = tovrin::com::takeWorkerThread();
    ++pluginInstanceCount;
}

Plugin::~Plugin() {
    // A report already running on the worker reads this object: it ends first.
    dropLatencyListener();
    parameterStream.publish(nullptr);
    if (--pluginInstanceCount == 0) {
        try {
            tovrin::com::stopAllTimers();
        } catch (...) {
            // The timers then end with the worker's event loop below.
        }
        // No heartbeat of this process runs from now on, so it must not stay
        // counted in the session segment; the next instance attaches again.
        interprocess::OstrellManager::detachInstance();
        pluginWorkerThreadRef.reset();
    }
}

void Plugin::open() {}

void Plugin::close() {
    AfterMutex due;
    try {
        DeadlineLock lock(mutex);
        try {
            closeStream();
        } catch (const std::exception&) {
            // The manager cannot be had: the stream goes with the plug-in; the
            // listener must go all the same before the host deletes us.
        }
        due = takeAfterMutex();
        if (latencyTimer)
            latencyTimer->stop();
    } catch (const std::exception&) {
        // The mutex was not had: nothing changes; the destructor still ends
        // the listener before anything it reads goes.
        return;
    }
    // Without a stream there is nothing left to list.
    due.listing = false;
    PendingBoxes none;
    runAfterMutex(due, none);
    // Not under the mutex: a report under way calls the host, which may wait
    // for its audio or main thread, and the audio thread must not wait behind
    // us meanwhile. The listener reads only `host` and `blockSize`.
    dropLatencyListener();
    latencyTimer.reset();
}

void Plugin::setSampleRate(float rate) {
    PendingBoxes boxes;
    AfterMutex due;
    try {
        DeadlineLock lock(mutex);
        sampleRate = rate;
        connect(boxes);
        due = takeAfterMutex();
    } catch (const std::exception&) {
        // The mutex was not had: nothing changes.
    }
    runAfterMutex(due, boxes);
    boxes.show();
}

void Plugin::setBlockSize(std::int32_t size) {
    PendingBoxes boxes;
    AfterMutex due;
    try {
        DeadlineLock lock(mutex);
        // Taken only once a stream takes it, so that a refused block size
        // leaves the plug-in, and a report under way, as they were.
        if (connectFor(size, boxes)) {
            blockSize.store(size);
            // connectFor accepted the size, so it is not negative here.
            try {
                dcStream.setSizes(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(size));
            } catch (const std::exception& e) {
                // Without a ring the outputs carry silence; the stream still publishes.
                boxes.add(e.what());
            }
            try {
                restartLatencyTimer();
            } catch (const std::exception& e) {
                boxes.add(e.what());
            }
        }
        due = takeAfterMutex();
    } catch (const std::exception&) {
        // The mutex was not had: nothing changes.
    }
    runAfterMutex(due, boxes);
    boxes.show();
}

void Plugin::processReplacing(float** inputs, float** outputs, std::int32_t frames) {
    try {
        DeadlineLock lock(mutex);
        if (!stream)
            return;
        const std::int32_t delay = blockSize.load();
        // The stream would refuse a longer block, and the ring takes at most
        // one block size at once: such a block is dropped whole.
        if (frames < 0 || static_cast<std::uint32_t>(frames) > stream->getBlockSize() || (delay > 0 && frames > delay))
            return;
        stream->write(inputs, static_cast<std::uint32_t>(frames));
        // While the block size is 0 the ring has no storage and reads silence.
        dcStream.mix(inputs, static_cast<std::uint64_t>(frames), delay > 0 ? static_cast<std::uint64_t>(delay) : 0);
        dcStream.read(static_cast<std::uint64_t>(frames), outputs);
    } catch (...) {
        // "deadlock exception", or the stream refused the block: the block
        // ends unpublished and the outputs are not written.
    }
}

void Plugin::processEvents(tovrin::dsp::IMidiEvents::Ptr) {}

void Plugin::replaceStream(std::shared_ptr<interprocess::Stream> next, std::string name) {
    // Raised before the new stream is published and lowered once its cells
    // are settled, both sequentially consistent with the reader's pointer load
    // and its look at the flag behind it: a parameter read that gets the new
    // stream either sees the flag raised (and answers the kept value) or sees
    // it lowered again, and then the settled cells too.
    const bool seeded = next != nullptr;
    if (seeded)
        settling.store(true, std::memory_order_seq_cst);
    parameterStream.publish(next.get());
    stream.swap(next);
    streamName.swap(name);
    if (seeded) {
        settleParameters(*stream);
        settling.store(false, std::memory_order_seq_cst);
    }
    // `next` now holds the old stream, which goes here, after the last
    // parameter call that could see it.
}

void Plugin::restartLatencyTimer() {
    if (!latencyTimer) {
        Timer::Ptr timer = Timer::create(latencyDelayMs);
        // The listener reads this object on the worker thread; its token is
        // dropped (and a running report waited for) before the object goes.
        timer->addTrackedListener(
            [this](void*, const tovrin::com::BoostTimerIIEvent&) { updateHostLatency(host, blockSize.load()); },
            trackingDummy);
        latencyTimer = timer;
    }
    latencyTimer->stop();
    latencyTimer->start();
}

void Plugin::dropLatencyListener() {
    boost::weak_ptr<TrackingDummy> token = trackingDummy;
    trackingDummy.reset();
    // A notification under way holds the token until its listener returns.
    while (!token.expired())
        std::this_thread::yield();
}

} // namespace ostrell
} // namespace processing
} // namespace qdr
