#pragma once
// The Ostrell sender: the processor class that the effect wrapper derives from
// and forwards the host's calls to. Once the host has set a block size, each
// instance publishes every block and its 512 parameter values in a stream
// segment of its own, registered in the session table, and passes its input to
// its outputs one block late.
//
// Threads, as a VST 2.4 host uses them:
//   main:     construction, destruction, open, close, setSampleRate,
//             setBlockSize, the chunk, the strings and names;
//   realtime: processReplacing, processEvents;
//   either:   setParameter, getParameter;
//   worker:   the latency report (the timer worker thread calls the host).
// The plug-in's mutex keeps the block path apart from every change of the
// connection; the parameter calls take no lock. A call that registered or
// released clears away the entries of senders that are gone only once it has
// let the mutex go; a registration that found the table full is tried once
// more after that clearing, under the mutex again. Some hosts make the main
// thread's calls from two threads (a preset loader beside the main thread):
// every call of the connection does its work under the mutex, and what a
// clearing after it needs is taken there. No member lets an exception
// reach the host: a failure ends the call as each member says. The "Error"
// boxes of a call are shown once it has let the mutex go, in the order of the
// failures: a box waits for the user, and blocks go on meanwhile.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "com/GenericTimer.h"
#include "com/WorkerThread.h"
#include "dsp/IHost.h"
#include "dsp/PluginProcessorBase.h"
#include "dsp/midi/IMidiEvents.h"
#include "plugin/GatedPointer.h"
#include "processing/GenericDCStream.h"
#include "processing/interprocess/Stream.h"

namespace qdr {
namespace processing {
namespace interprocess {
class OstrellManager;
} // namespace interprocess
namespace ostrell {

class PendingBoxes;

// Reports `samples` as the effect's latency (IHost::setLatency); the host's
// answer is ignored. The body of the latency listener, on the worker thread.
void updateHostLatency(tovrin::dsp::IHost* host, std::int32_t samples);

class Plugin : public tovrin::dsp::PluginProcessorBase {
public:
    // Lifetime token of the latency listener: once dropped, a pending report calls nothing.
    struct TrackingDummy {};

    typedef tovrin::com::GenericTimer<tovrin::com::BoostTimerIIEventPolicy, tovrin::com::BoostTimermplPolicy2> Timer;

    // Touches no shared memory and does not call the host. The first live
    // instance of the process takes the timer worker (starting its thread).
    // Throws what takeWorkerThread or an allocation throws. Main thread.
    Plugin();

    // The last live instance of the process stops every timer, takes the
    // session manager out of the session segment and lets the worker go
    // (joining its thread); a later instance starts both again. Does not
    // release the session entry: close does. Main thread.
    ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Does nothing. Main thread.
    void open();

    // Releases the session entry and the stream (when a session id is held),
    // stops and drops the latency timer and its listener. A latency report
    // under way is waited for after the mutex is let go, so that blocks go on
    // meanwhile. Nothing changes when the mutex is not had in time. Main thread.
    void close();

    // Stores the rate, then connects (which keeps a stream of the current block
    // size, registering it when it has no entry yet, and does nothing while the
    // block size is 0). Main thread.
    void setSampleRate(float rate);

    // Takes the block size: connects for it (a new stream and registration
    // unless the held stream has that size already; a held stream of that size
    // without an entry is registered), clears and resizes the delay line to
    // two blocks, and restarts the 500 ms latency report, which then tells the
    // host the block size held at that moment. A block size that the stream
    // refuses (negative, or too large) is shown in the "Error" box and changes
    // nothing; so does any other failure to make the new stream while one is
    // held (without one, the size is still taken, so that a later call tries
    // again). Main thread.
    void setBlockSize(std::int32_t size);

    // The block size set by the host. Any thread.
    std::int32_t getBlockSize() const { return blockSize.load(); }

    // One block of two channels: publishes it in the stream, then passes the
    // input delayed by exactly the block size to the outputs (the same buffers
    // may be given for both). Without a stream, for a frame count that is
    // negative or above the block size, when the stream refuses the block or
    // when the mutex is not had within 30 s: nothing is published and the
    // outputs are not written. While the block size is 0 with a stream held the
    // outputs carry silence. Realtime thread; allocates nothing.
    void processReplacing(float** inputs, float** outputs, std::int32_t frames);

    // MIDI has no effect here: the list is dropped unread. Realtime thread.
    void processEvents(tovrin::dsp::IMidiEvents::Ptr events);

    // Parameter `index`: kept by the instance (for an index below
    // parameterCount) and, while a stream is held, stored in the stream segment
    // (for an index below the stream's count); ignored otherwise. Every new
    // stream starts with the values kept. No lock, no allocation. Any thread.
    void setParameter(std::int32_t index, float value);
    // Writes the parameter's value into `value`: the stream's while one is held,
    // else the value kept; either is the last value set (0.0 for one never set),
    // also while a new stream is being made the held one. `value` stays as it was
    // for an index outside the range. No lock, no allocation. Any thread.
    void getParameter(std::int32_t index, float& value);
    // "sender.param" followed by index + 1. Main thread.
    void getParameterName(std::int32_t index, std::string& name);

    // The state chunk, "<session id> <instance name>" without a NUL, valid
    // until the next call or the destruction: its size, and its address in
    // *data; 0 (and *data untouched) while no session id is held. Takes only
    // the words' own lock, never the mutex: a project is saved while the
    // block path waits. Main thread.
    std::int32_t getChunk(void** data, bool isPreset);

    // Restores a chunk: reads the session id and instance name from the text
    // (never reading past `size` bytes or the first NUL). On a connected
    // instance a new stream is made first, then the present entry released,
    // the words taken and the new stream registered under them; a new stream
    // that cannot be made is shown in the "Error" box and the instance keeps
    // its words, stream, entry and outputs as they were. Without a stream, or
    // while the block size is 0 (a stream held is then let go), the words are
    // just taken and connected as connect does. A failed registration is
    // shown, and the new stream is held without an entry until the next
    // connect registers it. Answers `size`, or 0 for an empty chunk or when
    // the chunk was not taken. Main thread.
    std::int32_t setChunk(void* data, std::int32_t size, bool isPreset);

    // A fixed vendor text, at most 64 characters. Main thread.
    void getVendorString(std::string& text);
    // The instance name, or getName() while there is none. Main thread.
    void getProductString(std::string& text);
    // 1072. Any thread.
    std::int32_t getVendorVersion();

    // "OstrellSender". Any thread.
    static std::string getName();

    // The effect's number of parameters, as the wrapper declares them.
    static constexpr std::int32_t parameterCount = 512;

    // The host's services; set by the wrapper before any other call, not owned.
    tovrin::dsp::IHost* host;

private:
    // A stream made for a connection and not yet held, with its name.
    struct NewStream {
        std::shared_ptr<interprocess::Stream> stream;
        std::string name;
    };

    // Builds and registers the stream for the current block size, or keeps
    // the present one, registering it when it has no entry yet. Each failure
    // goes into `boxes` and ends the step it happened in. Answers false when
    // the block size must not be taken: the stream refuses it (or the host's
    // channel or parameter count), or the new stream could not be made or the
    // old entry not released while a stream is held; the old stream and entry
    // then stay as they were. A failed registration keeps the new stream,
    // without an entry. Main thread, under the mutex.
    bool connect(PendingBoxes& boxes);
    // connect as if the block size were `size`; blockSize is not changed.
    bool connectFor(std::int32_t size, PendingBoxes& boxes);
    // setChunk's work: the chunk's words, taken when a new stream under them
    // was made (or there is nothing to keep: no stream, or a block size of 0,
    // when the words are taken and connected); false, with nothing changed,
    // when it could not be made or the present entry not released. Each
    // failure goes into `boxes`. Throws std::bad_alloc while the words are
    // read, changing nothing then. Main thread, under the mutex.
    bool restoreChunk(const void* data, std::int32_t size, PendingBoxes& boxes);
    // A new stream of `size` for the host's channels and parameters, under a
    // new name, holding the kept parameter values; attaches the manager first,
    // so that a stream is never made that could not be registered for want of
    // it. Throws what the manager, the name or the stream throws
    // (IllegalArgumentException for a size or count that no stream takes).
    // Main thread, under the mutex.
    NewStream makeStream(std::int32_t size);
    // Releases the held stream's entry, when it has one; false, with the
    // failure in `boxes` and the entry kept, when that fails. Main thread,
    // under the mutex.
    bool releaseEntry(PendingBoxes& boxes);
    // Which try of a registration registerStream makes.
    enum class Listing {
        // A full table is not shown yet: gone senders may be what fills it,
        // and they are cleared only once the mutex is let go.
        clearingFirst,
        // After that clearing: a full table is shown too.
        lastTry
    };
    // Adds the held stream's entry under the session id (a new random id when
    // there is none yet); a failure goes into `boxes` and the stream stays
    // without an entry. On the first try a full table leaves the clearing and
    // a last try due instead. Main thread, under the mutex.
    void registerStream(PendingBoxes& boxes, Listing attempt = Listing::clearingFirst);
    // When a session id is held: releases the held stream's own session entry
    // (by its session id and stream name: a twin under the same id keeps its
    // entry) when it has one, without the manager when it has none, and drops
    // the stream; the id stays. Throws what the manager throws, and then
    // changes nothing. Main thread, under the mutex.
    void closeStream();
    // getName(), "_" and the local date and time. Main thread.
    std::string makeInstanceName();
    // Swap one of the words (sessionId or instanceName), or both, with those
    // given, under wordsMutex. Main thread, under the mutex.
    void swapWord(std::string& word, std::string& with);
    void swapWords(std::string& id, std::string& name);
    // What a call leaves for once it has let the mutex go: the manager to
    // clear gone senders through (null when none is due), and whether a
    // registration that found the table full is to be tried once more then.
    struct AfterMutex {
        interprocess::OstrellManager* clearing = nullptr;
        bool listing = false;
    };
    // Takes what is due after the mutex; the clearing is then no longer due.
    // Main thread, under the mutex.
    AfterMutex takeAfterMutex() noexcept;
    // Clears away what senders that are gone left in the session table (as
    // the clearing concerns other processes' leftovers, the audio thread must
    // not wait for it), then makes the last try of a registration that found
    // the table full, under the mutex again, for a stream still held without
    // an entry; its failure goes into `boxes`. When the mutex is not had in
    // time the stream stays without an entry until the next connect. Never
    // throws. Main thread, without the mutex.
    void runAfterMutex(const AfterMutex& due, PendingBoxes& boxes) noexcept;

    // Replaces the stream (named `name`), and returns once no parameter call on
    // another thread can still be using the old one; a new stream's cells then
    // hold the last value set for each parameter. Main thread, under the mutex.
    void replaceStream(std::shared_ptr<interprocess::Stream> next, std::string name);
    // Writes the kept parameter values into the new stream `next`, before and
    // (once it is published to the parameter calls) again after it is made the
    // held stream, so that a value set meanwhile on another thread is not lost.
    void seedParameters(interprocess::Stream& next);
    void settleParameters(interprocess::Stream& next);
    // Creates the latency timer and its listener when there is none, and
    // (re)starts it. Main thread, under the mutex.
    void restartLatencyTimer();
    // Drops the listener's token, and returns once a report that is running
    // on the worker thread has ended. Main thread.
    void dropLatencyListener();

    boost::shared_ptr<TrackingDummy> trackingDummy;
    boost::timed_mutex mutex;
    std::atomic<std::int32_t> blockSize;
    float sampleRate;
    std::shared_ptr<interprocess::Stream> stream;
    std::string sessionId;
    std::string instanceName;
    // Written under both the mutex and this, so that the state chunk and the
    // product string may read the words under this alone, while a chunk is
    // restored on another thread or the block path holds the mutex.
    std::mutex wordsMutex;
    ::processing::GenericDCStream<float, std::allocator> dcStream;
    Timer::Ptr latencyTimer;
    std::string chunk;
    // The stream as the parameter calls see it, without a lock.
    GatedPointer<interprocess::Stream> parameterStream;
    // The name of the held stream, as its session entry names it; empty without one.
    std::string streamName;
    // The held stream has an entry of its own in the session table. Main thread.
    bool registered;
    // The manager through which a clearing is due: an entry was registered or
    // released, or a registration found the table full, since the last one.
    // Null when none is due. Under the mutex.
    interprocess::OstrellManager* clearingDue;
    // A registration found the table full and waits for its last try, after
    // the clearing. Under the mutex.
    bool listingDue;
    // True from just before a new stream is published to the parameter calls
    // until its cells have been settled: the parameter read answers the kept
    // value meanwhile, as the new cells may still hold an older one.
    std::atomic<bool> settling;
    // The last value set for each parameter, as the bits of its float: whole
    // words that any thread reads and writes without a lock.
    std::array<std::atomic<std::uint32_t>, parameterCount> parameterValues;

    // Live instances in the process, and the reference that keeps the timer
    // worker alive from the first of them to the last. Main thread only.
    static std::int32_t pluginInstanceCount;
    static tovrin::com::WorkerThreadRef pluginWorkerThreadRef;
};

} // namespace ostrell
} // namespace processing
} // namespace qdr
