#pragma once
// A pointer that the main thread replaces while the realtime thread may be
// using it, without a lock on the realtime side: a reader announces itself
// before it loads the pointer, and the replacer waits until no reader is left
// that could still see the old object, so the old object can then be freed.

#include <atomic>
#include <thread>

namespace qdr {
namespace processing {
namespace ostrell {

template <typename T> class GatedPointer {
public:
    GatedPointer() = default;
    GatedPointer(const GatedPointer&) = delete;
    GatedPointer& operator=(const GatedPointer&) = delete;

    // A scoped use of the current object. Any thread, the realtime thread too:
    // two atomic counts and one atomic load, no lock, no allocation.
    class Reader {
    public:
        explicit Reader(GatedPointer& gate) : gate(gate) {
            // Sequentially consistent with publish: either the publisher sees
            // this reader and waits, or this load sees the new pointer.
            gate.readers.fetch_add(1, std::memory_order_seq_cst);
            object = gate.current.load(std::memory_order_seq_cst);
        }
        ~Reader() { gate.readers.fetch_sub(1, std::memory_order_release); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The object, or null; valid until this Reader goes.
        T* get() const { return object; }

    private:
        GatedPointer& gate;
        T* object;
    };

    // Makes `next` (may be null) the object new readers get, and returns once
    // no reader can still be using the previous one. One thread publishes
    // (the main thread); it must not hold a Reader itself.
    void publish(T* next) {
        current.store(next, std::memory_order_seq_cst);
        // Sequentially consistent with the reader's count and load (either side
        // sees the other); as an acquire it also pairs with the release in
        // ~Reader, so what the readers did is done.
        while (readers.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }

private:
    std::atomic<T*> current{nullptr};
    std::atomic<int> readers{0};
};

} // namespace ostrell
} // namespace processing
} // namespace qdr
