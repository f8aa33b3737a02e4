// The plug-in's parameters, state chunk and host strings.

#include "plugin/Plugin.h"

#include <cstring>
#include <exception>
#include <limits>

#include "plugin/DeadlineLock.h"
#include "plugin/PendingBoxes.h"
#include "plugin/StateChunk.h"

namespace qdr {
namespace processing {
namespace ostrell {

namespace {

// The parameter's float in the stream segment, or null without a stream or for
// an index outside its parameters.
float* parameterCell(interprocess::Stream* stream, std::int32_t index) {
    if (!stream || index < 0 || static_cast<std::uint32_t>(index) >= stream->getNumParameters())
        return nullptr;
    float* parameters = stream->getParameters();
    return parameters ? parameters + index : nullptr;
}

} // namespace

void Plugin::setParameter(std::int32_t index, float value) {
    // Kept first, then the cell: the order that settleParameters relies on.
    if (index >= 0 && index < parameterCount) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        parameterValues[static_cast<std::size_t>(index)].store(bits, std::memory_order_seq_cst);
    }
    GatedPointer<interprocess::Stream>::Reader reader(parameterStream);
    if (float* cell = parameterCell(reader.get(), index))
        // One whole 32-bit value for any thread or reader.
        __atomic_store(cell, &value, __ATOMIC_SEQ_CST);
}

void Plugin::getParameter(std::int32_t index, float& value) {
    GatedPointer<interprocess::Stream>::Reader reader(parameterStream);
    const bool kept = index >= 0 && index < parameterCount;
    if (reader.get()) {
        float* cell = parameterCell(reader.get(), index);
        if (!cell)
            return;
        // Looked at after the Reader's sequentially consistent load of the
        // pointer, and itself sequentially consistent: a reader that got a
        // stream still being settled sees the flag raised (it was raised before
        // that stream was published), else it sees it lowered after the
        // settling, whose cell writes then happen before the load below. A
        // relaxed look could see the flag lowered before that publication and
        // answer a seeded cell older than the last value set.
        if (kept && settling.load(std::memory_order_seq_cst)) {
            const std::uint32_t bits = parameterValues[static_cast<std::size_t>(index)].load(std::memory_order_seq_cst);
            std::memcpy(&value, &bits, sizeof value);
            return;
        }
        // Relaxed: one whole 32-bit value, old or new, no order implied.
        __atomic_load(cell, &value, __ATOMIC_RELAXED);
    } else if (kept) {
        const std::uint32_t bits = parameterValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
        std::memcpy(&value, &bits, sizeof value);
    }
}

void Plugin::getParameterName(std::int32_t index, std::string& name) {
    try {
        // Counted in 64 bits: the host may pass any index.
        name = "sender.param" + std::to_string(static_cast<std::int64_t>(index) + 1);
    } catch (const std::exception&) {
        // Out of memory: the name stays as the caller had it.
    }
}

std::int32_t Plugin::getChunk(void** data, bool) {
    try {
        // A host may restore a chunk on another thread meanwhile, which swaps
        // the words.
        const std::lock_guard<std::mutex> guard(wordsMutex);
        if (sessionId.empty())
            return 0;
        chunk = makeStateChunk(sessionId, instanceName);
    } catch (const std::exception&) {
        return 0;
    }
    if (chunk.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    if (data)
        *data = &chunk[0];
    return static_cast<std::int32_t>(chunk.size());
}

std::int32_t Plugin::setChunk(void* data, std::int32_t size, bool) {
    if (size <= 0 || !data)
        return 0;
    PendingBoxes boxes;
    AfterMutex due;
    std::int32_t answer = 0;
    try {
        DeadlineLock lock(mutex);
        if (restoreChunk(data, size, boxes))
            answer = size;
        due = takeAfterMutex();
    } catch (const std::exception&) {
        // "deadlock exception", or no memory for the words: nothing changed.
    }
    runAfterMutex(due, boxes);
    boxes.show();
    return answer;
}

// The strings below stay as the caller had them when memory runs out.

void Plugin::getVendorString(std::string& text) {
    try {
        text = "Quendra";
    } catch (const std::exception&) {
    }
}

void Plugin::getProductString(std::string& text) {
    try {
        // A chunk restored on another thread meanwhile replaces the name.
        const std::lock_guard<std::mutex> guard(wordsMutex);
        text = instanceName.empty() ? getName() : instanceName;
    } catch (const std::exception&) {
    }
}

std::int32_t Plugin::getVendorVersion() { return 1072; }

} // namespace ostrell
} // namespace processing
} // namespace qdr
