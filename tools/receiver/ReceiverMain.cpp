// A small receiving program for trying the senders: it opens the session
// segment, lists the senders, and follows their streams, checking every
// completed half block against the known signal under the stream's sharable
// lock. It reads the two segments by their published byte offsets, so it also
// checks the layout the way an independent receiver would see it.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "processing/interprocess/SegmentLock.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/SpinLockWord.h"
#include "tools/KnownSignal.h"
#include "tools/OptionValue.h"
#include "tools/receiver/HeldSegment.h"

namespace ipc = qdr::processing::interprocess;
using ostrell::tools::frameOfSample;
using ostrell::tools::kSignalPeriod;
using ostrell::tools::knownSample;

namespace {

// Session segment offsets.
constexpr std::size_t kEntries = 8, kEntrySize = 300, kMaxEntries = 128, kCount = 38408, kHeartbeat = 38412,
                      kAttachCount = 38416, kSessionLayoutEnd = 38420;
// Stream segment offsets.
constexpr std::size_t kSegmentSize = 0, kStreamAttach = 4, kBlockSize = 8, kNumChannels = 12, kNumParams = 16,
                      kLastWrite = 20, kLock = 24, kParams = 56;

template <typename T> T wordAt(const char* base, std::size_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

struct Sender {
    std::string sessionId, streamName, instanceName;
};

struct Options {
    std::string session = "Quendra.OstrellManager";
    double seconds = 2.0;
    int expect = -1;
    std::string only; // follow only streams of this instance name
    long minHalves = 1;
};

[[noreturn]] void usage() {
    std::cerr << "usage: ostrell-receiver [--session NAME] [--seconds S] [--expect N] [--instance NAME]"
                 " [--min-halves N]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    using ostrell::tools::numberOption;
    using ostrell::tools::wholeOption;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            usage();
        const std::string v = argv[++i];
        if (a == "--session")
            o.session = v;
        else if (a == "--seconds") // at most about 30 years, so that the deadline stays in the clock's range
            o.seconds = numberOption(a, v, 0.0, 1e9);
        else if (a == "--expect")
            o.expect = static_cast<int>(wholeOption(a, v, 0, std::numeric_limits<int>::max()));
        else if (a == "--instance")
            o.only = v;
        else if (a == "--min-halves")
            o.minHalves = static_cast<long>(wholeOption(a, v, 0, std::numeric_limits<long>::max()));
        else
            usage();
    }
    return o;
}

std::string field(const char* p) { return std::string(p, strnlen(p, 100)); }

std::vector<Sender> listSenders(char* base) {
    auto* lock = reinterpret_cast<ipc::SpinLockWord*>(base + 4);
    std::vector<Sender> senders;
    std::lock_guard<ipc::SpinLockWord> hold(*lock);
    for (std::size_t i = 0; i < kMaxEntries; ++i) {
        const char* e = base + kEntries + i * kEntrySize;
        if (e[0] == 0)
            continue;
        senders.push_back({field(e), field(e + 100), field(e + 200)});
    }
    return senders;
}

// Follows one stream; returns the number of faults found.
class Follower {
public:
    explicit Follower(const Sender& s) : sender(s) {
        segment = std::make_unique<ostrell::tools::HeldSegment>(s.streamName);
        base = segment->address();
        const std::size_t mapped = segment->size();
        const std::int32_t size = wordAt<std::int32_t>(base, kSegmentSize);
        B = wordAt<std::uint32_t>(base, kBlockSize);
        P = wordAt<std::uint32_t>(base, kNumParams);
        const std::uint64_t expected = 4ull * (4ull * B + P) + 6452ull;
        if (size <= 0 || static_cast<std::size_t>(size) > mapped || expected != static_cast<std::uint64_t>(size))
            throw std::runtime_error("stream " + s.streamName + ": size word " + std::to_string(size) +
                                     " does not fit its block size and parameters");
        header = kParams + 4ull * P;
        if (wordAt<std::uint32_t>(base, header) != B || wordAt<std::uint32_t>(base, header + 4) != 16 ||
            wordAt<std::uint32_t>(base, header + 8) != 8 * B + 12)
            throw std::runtime_error("stream " + s.streamName + ": AsyncBuffer header is not as published");
        lock = reinterpret_cast<ipc::SegmentLock*>(base + kLock);
        half0.resize(B);
        half1.resize(B);
        std::cout << "stream " << s.streamName << ": blockSize " << B << ", channels "
                  << wordAt<std::uint32_t>(base, kNumChannels) << ", parameters " << P << ", attachCount "
                  << wordAt<std::uint32_t>(base, kStreamAttach) << ", segment " << size << " bytes\n";
    }

    // The last process to let a stream go removes its name, the receiver too
    // when the sender has gone first; a held stream stays.
    ~Follower() {
        segment.reset();
        ipc::removeShm(sender.streamName.c_str());
    }

    // One look: when a new half is complete, copy it under the sharable lock and check it.
    void poll() {
        std::uint32_t counter;
        {
            std::shared_lock<ipc::SegmentLock> hold(*lock);
            counter = wordAt<std::uint32_t>(base, header + 12);
            if (counter == lastCounter || counter == 0)
                return;
            const std::uint32_t complete = (counter + 1) & 1;
            std::memcpy(half0.data(), base + header + 20 + 4ull * complete * B, 4ull * B);
            std::memcpy(half1.data(), base + header + 20 + 8ull * B + 4ull * complete * B, 4ull * B);
        }
        const std::uint32_t first = frameOfSample(half0[0]);
        for (std::uint32_t i = 0; i < B; ++i)
            if (half0[i] != knownSample(first + i, 0) || half1[i] != knownSample(first + i, 1)) {
                ++faults;
                break;
            }
        if (halves > 0 && counter - lastCounter == 1 && (lastFirst + B) % kSignalPeriod != first)
            ++faults; // consecutive halves must hold consecutive frames
        lastCounter = counter;
        lastFirst = first;
        ++halves;
    }

    void report() const {
        std::cout << "stream " << sender.streamName << ": halves checked " << halves << ", faults " << faults
                  << ", lastWriteTime " << wordAt<std::uint32_t>(base, kLastWrite) << "\n";
    }

    Sender sender;
    std::unique_ptr<ostrell::tools::HeldSegment> segment;
    char* base = nullptr;
    std::uint32_t B = 0, P = 0;
    std::size_t header = 0;
    ipc::SegmentLock* lock = nullptr;
    std::vector<float> half0, half1;
    std::uint32_t lastCounter = 0, lastFirst = 0;
    long halves = 0, faults = 0;
};

} // namespace

static int run(const Options& o);

int main(int argc, char** argv) {
    ostrell::tools::setProgramName("ostrell-receiver");
    const Options o = parse(argc, argv);
    const int status = run(o);
    // Gone with its views (run's): when no sender holds the session segment
    // any more, its name goes too.
    ipc::removeShm(o.session.c_str());
    return status;
}

static int run(const Options& o) {
    try {
        std::unique_ptr<const ostrell::tools::HeldSegment> session;
        try {
            session = std::make_unique<const ostrell::tools::HeldSegment>(o.session);
        } catch (const std::exception& e) {
            // Most often no sender runs (none has made the segment yet).
            std::cout << "FAILED: cannot open the session segment " << o.session << ": " << e.what()
                      << "\nresult: FAILED" << std::endl;
            return 2;
        }
        if (session->size() < kSessionLayoutEnd) {
            std::cout << "FAILED: session segment of " << session->size() << " bytes is smaller than its layout\n";
            return 1;
        }
        char* base = session->address();
        const std::vector<Sender> senders = listSenders(base);
        std::cout << "session segment " << o.session << ": count " << wordAt<std::uint32_t>(base, kCount)
                  << ", attachCount " << wordAt<std::uint32_t>(base, kAttachCount) << ", heartbeat "
                  << wordAt<std::uint32_t>(base, kHeartbeat) << "\n";
        std::cout << "senders: " << senders.size() << "\n";
        for (const Sender& s : senders)
            std::cout << "sender " << s.sessionId << " \"" << s.instanceName << "\" stream " << s.streamName << "\n";
        if (o.expect >= 0 && static_cast<int>(senders.size()) < o.expect) {
            std::cout << "FAILED: expected " << o.expect << " senders\n";
            return 1;
        }

        std::vector<std::unique_ptr<Follower>> followers;
        for (const Sender& s : senders)
            if (o.only.empty() || s.instanceName == o.only)
                followers.push_back(std::make_unique<Follower>(s));
        if (!o.only.empty() && followers.empty()) {
            // Asked to follow one sender: not finding it is a failure, not "nothing wrong".
            std::cout << "FAILED: no sender named " << o.only << "\nresult: FAILED" << std::endl;
            return 1;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (auto& f : followers)
                f->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        bool ok = true;
        for (auto& f : followers) {
            f->report();
            ok = ok && f->faults == 0 && f->halves >= o.minHalves;
        }
        std::cout << (ok ? "result: ok" : "result: FAILED") << std::endl;
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::cout << "FAILED: " << e.what() << "\nresult: FAILED" << std::endl;
        return 1;
    }
}
