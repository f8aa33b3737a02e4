// A small command-line VST 2.4 host for trying a plug-in file the way a real host
// runs it: load, create, open, sample rate, block size, mains on, blocks of the
// known signal, parameters, chunk save and restore, mains off, close, unload.
// It prints what it saw as "key: value" lines and exits non-zero when the
// plug-in misbehaved.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/vst/AEffect.h"
#include "dsp/vst/Opcodes.h"
#include "tools/KnownSignal.h"
#include "tools/OptionValue.h"
#include "tools/ProcessInfo.h"

using namespace tovrin::dsp::vst;
using ostrell::tools::knownSample;

namespace {

// Command-line settings with their defaults; parse fills them once, and main keeps them const for
// every later step.
struct Options {
    std::string plugin;
    int blockSize = 512;
    float sampleRate = 48000.0f;
    // Zero is accepted: processKnownSignal then runs no block and checks no frame.
    long blocks = 64;
    bool realtime = false;
    // Milliseconds to keep the effect running after the latency wait and before the chunk is
    // saved; zero skips the pause.
    long holdMs = 0;
    // Upper bound for the polling in waitForLatencyReport, which returns sooner once IOChanged has
    // come.
    long latencyWaitMs = 2000;
    std::string chunkIn, chunkOut;
    // Index and value pairs in command-line order; duplicates are kept, and each is set and read
    // back in turn.
    std::vector<std::pair<int, float>> params;
};

// What the plug-in asked of its host; the callback may run on any thread.
struct HostLog {
    // Guards every counter below, because the callback may come from the plug-in's own threads
    // while main reads them.
    std::mutex mutex;
    // Set in main before the library loads, so that calls from the plug-in can be told apart by
    // thread.
    std::thread::id mainThread;
    int wantMidi = 0;
    int ioChanged = 0;
    int ioChangedOffMain = 0;
    int automate = 0;
} hostLog;

// Counts requests under the mutex; it answers version with kVstVersion and acknowledges the three
// counted requests with 1, and every other opcode gets 0.
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    std::lock_guard<std::mutex> hold(hostLog.mutex);
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterWantMidi:
        ++hostLog.wantMidi;
        return 1;
    case audioMasterIOChanged:
        ++hostLog.ioChanged;
        // Counted apart so that the output shows whether the latency report came from a thread
        // other than main.
        if (std::this_thread::get_id() != hostLog.mainThread)
            ++hostLog.ioChangedOffMain;
        return 1;
    case audioMasterAutomate:
        ++hostLog.automate;
        return 1;
    case audioMasterCanDo: // this host can do nothing optional, "sizeWindow" included
        return 0;
    default:
        return 0;
    }
}

// Exits with status 2, the same status main returns for an unreadable chunk, which keeps both
// apart from 1 for a misbehaving plug-in.
[[noreturn]] void usage() {
    std::cerr << "usage: ostrell-host PLUGIN [--block-size N] [--sample-rate R] [--blocks N] [--realtime]\n"
                 "                    [--hold-ms N] [--latency-wait-ms N] [--param INDEX=VALUE]...\n"
                 "                    [--chunk-in FILE] [--chunk-out FILE]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    using ostrell::tools::badOption;
    using ostrell::tools::numberOption;
    using ostrell::tools::wholeOption;
    // Held as long long, so that -kMaxInt - 1 below gives the int minimum without overflowing.
    constexpr long long kMaxInt = std::numeric_limits<int>::max(), kMaxLong = std::numeric_limits<long>::max();
    constexpr double kMaxFloat = std::numeric_limits<float>::max();
    Options o;
    // Copied into strings so that value() can step i past an option's argument.
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument by advancing i, so the loop's ++i then moves past it; a flag
        // given last without its value goes to usage.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                usage();
            return args[++i];
        };
        if (a == "--block-size")
            o.blockSize = static_cast<int>(wholeOption(a, value(), 1, kMaxInt));
        else if (a == "--sample-rate")
            o.sampleRate = static_cast<float>(numberOption(a, value(), 1.0, kMaxFloat));
        else if (a == "--blocks")
            o.blocks = static_cast<long>(wholeOption(a, value(), 0, kMaxLong));
        else if (a == "--realtime")
            o.realtime = true;
        else if (a == "--hold-ms")
            o.holdMs = static_cast<long>(wholeOption(a, value(), 0, kMaxInt));
        else if (a == "--latency-wait-ms")
            o.latencyWaitMs = static_cast<long>(wholeOption(a, value(), 0, kMaxInt));
        else if (a == "--chunk-in")
            o.chunkIn = value();
        else if (a == "--chunk-out")
            o.chunkOut = value();
        else if (a == "--param") {
            // Any index, so that a run can try the plug-in with one it does not have.
            const std::string& p = value();
            // Split at the first '=', so "3=0.5" gives index 3 and value 0.5.
            const auto eq = p.find('=');
            if (eq == std::string::npos)
                badOption(a, "'" + p + "' is not INDEX=VALUE");
            long long index = 0;
            double v = 0;
            // The full int range is accepted, negative indices included.
            if (!ostrell::tools::parseWhole(p.substr(0, eq), -kMaxInt - 1, kMaxInt, index))
                badOption(a, "'" + p + "': the index is not a whole number in the range of an int");
            if (!ostrell::tools::parseNumber(p.substr(eq + 1), -kMaxFloat, kMaxFloat, v))
                badOption(a, "'" + p + "': the value is not a number in the range of a float");
            // Both casts stay in range because the parse bounds are the int and float limits.
            o.params.emplace_back(static_cast<int>(index), static_cast<float>(v));
        } else if (!a.empty() && a[0] == '-')
            usage();
        else
            o.plugin = a;
    }
    // When several bare arguments are given, the last one is the plug-in; none at all is a usage
    // error.
    if (o.plugin.empty())
        usage();
    return o;
}

// Reads the whole file into `bytes`; returns why it could not ("" when it could).
// Through stdio, which reports a read error (a folder, say) that a stream hides.
std::string readFile(const std::string& path, std::vector<char>& bytes) {
    // Cleared so that a failure which sets no errno reports "read error" rather than an older
    // reason.
    errno = 0;
    // The deleter closes the file on every return; when fopen fails the pointer is null and the
    // errno reason is returned.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (file) {
        char buffer[4096];
        std::size_t got;
        // Reads 4096 bytes at a time until fread gives 0, at end of file or on error; ferror then
        // tells the two apart.
        while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        if (!std::ferror(file.get()))
            return "";
    }
    // Reached when the open or a read failed; after a failed read, bytes may already hold part of
    // the file.
    return errno ? std::strerror(errno) : "read error";
}

// Passes the effect record to its own dispatcher, with index, value, pointer and opt defaulting to
// zero or null.
class Effect {
public:
    explicit Effect(AEffect* e) : e(e) {}
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // The answer goes into a zeroed 256-byte buffer whose last byte is forced to 0, so an
    // over-long or unterminated string still ends inside the buffer.
    std::string text(VstInt32 opcode, VstInt32 index = 0) {
        char buffer[256] = {};
        dispatch(opcode, index, 0, buffer);
        buffer[sizeof buffer - 1] = 0;
        return buffer;
    }
    AEffect* e;
};

// Spells the 32-bit id as four characters, most significant byte first: 0x41424344 gives "ABCD".
std::string fourChars(VstInt32 id) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
    return s;
}

// The run's failures: each is printed as it happens and decides the result.
class Failures {
public:
    // Printed at once so that each failure appears among the other output lines; main chooses the
    // exit status from count.
    void operator()(const std::string& what) {
        std::cout << "FAILED: " << what << "\n";
        ++count;
    }
    int count = 0;
};

// Reads --chunk-in before the plug-in loads: a chunk that cannot be read is a
// failed run, never an empty chunk restored. False (and printed) when it failed.
bool readChunkIn(const Options& o, std::vector<char>& chunkIn) {
    // Without --chunk-in there is nothing to read and the run goes on.
    if (o.chunkIn.empty())
        return true;
    const std::string why = readFile(o.chunkIn, chunkIn);
    if (why.empty())
        return true;
    // Prints its own result line, because main returns 2 here before it reaches the final one.
    std::cout << "FAILED: --chunk-in: cannot read " << o.chunkIn << ": " << why << "\n"
              << "result: FAILED" << std::endl;
    return false;
}

// The effect that the library's entry makes; null (failed) when there is no
// entry or it gives no effect.
AEffect* createEffect(ostrell::tools::PluginLibrary& library, Failures& fail) {
    using Entry = AEffect* (*)(audioMasterCallback);
    // VSTPluginMain is tried first; main is only the fallback entry name.
    auto entry = reinterpret_cast<Entry>(library.symbol("VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<Entry>(library.symbol("main"));
    if (!entry) {
        fail("no VSTPluginMain or main export");
        return nullptr;
    }
    // The entry receives hostCallback, so requests made during creation are already counted in
    // hostLog.
    AEffect* raw = entry(hostCallback);
    // The magic check rejects a returned pointer that is not an effect record.
    if (!raw || raw->magic != kEffectMagic) {
        fail("the entry gave no effect");
        return nullptr;
    }
    return raw;
}

// Prints the record's fields as they stand right after creation, before effOpen.
void printEffectRecord(const AEffect& raw) {
    std::cout << "uniqueID: " << fourChars(raw.uniqueID) << "\n"
              << "version: " << raw.version << "\n"
              << "flags: 0x" << std::hex << raw.flags << std::dec << "\n"
              << "programs: " << raw.numPrograms << "\n"
              << "parameters: " << raw.numParams << "\n"
              << "inputs: " << raw.numInputs << "\n"
              << "outputs: " << raw.numOutputs << "\n"
              << "initialDelay: " << raw.initialDelay << "\n"
              << "wantMidi at creation: " << hostLog.wantMidi << "\n";
}

// effOpen goes first, before any string query; the two name queries use indices 0 and numParams -
// 1.
void openAndPrintTexts(Effect& fx) {
    fx.dispatch(effOpen);
    std::cout << "vendor: " << fx.text(effGetVendorString) << "\n"
              << "product before connecting: " << fx.text(effGetProductString) << "\n"
              << "vendorVersion: " << fx.dispatch(effGetVendorVersion) << "\n"
              << "canDo receiveVstEvents: " << fx.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents"))
              << "\n"
              << "canDo receiveVstMidiEvent: " << fx.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"))
              << "\n"
              << "parameter name 1: " << fx.text(effGetParamName, 0) << "\n"
              << "parameter name 512: " << fx.text(effGetParamName, fx.e->numParams - 1) << "\n";
}

void restoreChunk(Effect& fx, const Options& o, std::vector<char>& chunkIn) {
    if (o.chunkIn.empty())
        return;
    // Uses index 1, as saveChunk does for effGetChunk; this runs after effOpen and before the
    // sample rate, block size and mains on.
    fx.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(chunkIn.size()), chunkIn.data());
    // Printed byte for byte as text.
    std::cout << "chunk restored: " << std::string(chunkIn.begin(), chunkIn.end()) << "\n";
}

void startProcessing(Effect& fx, const Options& o) {
    // Sample rate and block size are set before mains go on, so the plug-in has both by the time
    // it starts.
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, o.sampleRate);
    fx.dispatch(effSetBlockSize, 0, o.blockSize);
    fx.dispatch(effMainsChanged, 0, 1);
    // The product string is asked for again, now that mains are on, for comparison with the
    // earlier one.
    std::cout << "product after connecting: " << fx.text(effGetProductString) << "\n";
}

// Every value is set before any is read back, so with a duplicate index, 2=0.1 then 2=0.5, both
// read-backs see 0.5 when the plug-in keeps it, and the first pair counts as a failure.
void setAndCheckParameters(AEffect* raw, const Options& o, Failures& fail) {
    for (const auto& p : o.params)
        raw->setParameter(raw, p.first, p.second);
    for (const auto& p : o.params) {
        const float back = raw->getParameter(raw, p.first);
        std::cout << "parameter " << p.first << ": " << back << "\n";
        // Only indices in 0..numParams-1 are judged, by exact float equality; any other index is
        // only printed.
        if (p.first >= 0 && p.first < raw->numParams && back != p.second)
            fail("parameter " + std::to_string(p.first) + " did not keep its value");
    }
}

// Blocks of the known signal; the outputs must be the inputs one block late.
void processKnownSignal(AEffect* raw, const Options& o, Failures& fail) {
    // parse guarantees a block size of at least 1.
    const std::size_t B = static_cast<std::size_t>(o.blockSize);
    std::vector<float> in0(B), in1(B), out0(B), out1(B);
    float* ins[2] = {in0.data(), in1.data()};
    float* outs[2] = {out0.data(), out1.data()};
    // frame is the absolute position of the block's first frame across all blocks, the position
    // knownSample is given.
    std::uint64_t frame = 0, checked = 0, wrong = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long block = 0; block < o.blocks; ++block) {
        for (std::size_t i = 0; i < B; ++i) {
            in0[i] = knownSample(frame + i, 0);
            in1[i] = knownSample(frame + i, 1);
        }
        raw->processReplacing(raw, ins, outs, o.blockSize);
        for (std::size_t i = 0; i < B; ++i) {
            const std::uint64_t n = frame + i;
            // With B = 512, output frame 700 must equal input frame 188, and the first 512 output
            // frames must be silence.
            const float want0 = n < B ? 0.0f : knownSample(n - B, 0);
            const float want1 = n < B ? 0.0f : knownSample(n - B, 1);
            ++checked;
            if (out0[i] != want0 || out1[i] != want1)
                ++wrong;
        }
        frame += B;
        // Sleeps until the wall-clock time of the frames sent so far, measured from start, so 512
        // frames at 48000 Hz space the blocks about 10.7 ms apart; without --realtime the blocks
        // run back to back.
        if (o.realtime)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(frame / double(o.sampleRate)));
    }
    std::cout << "frames checked: " << checked << "\n";
    // All wrong frames together make a single failure, which gives their count.
    if (wrong)
        fail(std::to_string(wrong) + " output frames were not the input one block late");
}

// The latency report comes from the plug-in's timer thread after a pause.
// That thread writes the delay before it tells us (IOChanged, under our
// lock), so the delay is read only once the call has come, as hosts do.
void waitForLatencyReport(AEffect* raw, const Options& o) {
    // With a wait of zero there is one check and no sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.latencyWaitMs);
    // Locks only for each check, never while sleeping, so the callback can take the mutex in
    // between.
    auto reported = [] {
        std::lock_guard<std::mutex> hold(hostLog.mutex);
        return hostLog.ioChanged > 0;
    };
    while (!reported() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Held while printing, so the delay and both counts are read together with respect to the
    // callback.
    std::lock_guard<std::mutex> hold(hostLog.mutex);
    std::cout << "initialDelay after block size: " << raw->initialDelay << "\n"
              << "ioChanged: " << hostLog.ioChanged << " (off the main thread: " << hostLog.ioChangedOffMain << ")\n";
}

void saveChunk(Effect& fx, const Options& o, Failures& fail) {
    void* chunk = nullptr;
    // The plug-in sets chunk and returns the size; with a null pointer or a size of zero or less,
    // an empty chunk is printed and written.
    const VstIntPtr chunkSize = fx.dispatch(effGetChunk, 1, 0, &chunk);
    const std::string chunkText = chunk && chunkSize > 0 ? std::string(static_cast<char*>(chunk), chunkSize) : "";
    std::cout << "chunk: " << chunkText << "\n";
    if (!o.chunkOut.empty()) {
        // Binary, so the bytes are written unchanged; closing before the check makes a failed
        // final write count too.
        std::ofstream out(o.chunkOut, std::ios::binary);
        out << chunkText;
        out.close();
        if (!out)
            fail("--chunk-out: cannot write " + o.chunkOut);
    }
}

void stopAndClose(Effect& fx) {
    // Mains go off before effClose.
    fx.dispatch(effMainsChanged, 0, 0);
    {
        // Locked because the count can change from another thread.
        std::lock_guard<std::mutex> hold(hostLog.mutex);
        std::cout << "wantMidi after resume: " << hostLog.wantMidi << "\n";
    }
    fx.dispatch(effClose);
}

// Gives a thread that the library ended a moment to be gone from the list, and
// prints the counts.
void printThreadCounts(int threadsBefore) {
    // Polls every 20 ms, 50 times at most (about a second), and stops as soon as the count is no
    // longer above the count before loading.
    int threadsAfter = ostrell::tools::countThreads();
    for (int i = 0; i < 50 && threadsAfter > threadsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        threadsAfter = ostrell::tools::countThreads();
    }
    std::cout << "threads before load: " << threadsBefore << ", after unload: " << threadsAfter << "\n";
}

} // namespace

int main(int argc, char** argv) {
    ostrell::tools::setProgramName("ostrell-host");
    const Options o = parse(argc, argv);
    std::vector<char> chunkIn;
    // Returns before anything is loaded; readChunkIn has already printed the reason.
    if (!readChunkIn(o, chunkIn))
        return 2;
    // Must come before the library loads, because the entry can call back during creation.
    hostLog.mainThread = std::this_thread::get_id();
    Failures fail;

    // Counted before the load, for printThreadCounts to compare.
    const int threadsBefore = ostrell::tools::countThreads();
    try {
        ostrell::tools::PluginLibrary library(o.plugin);
        AEffect* raw = createEffect(library, fail);
        // createEffect has already counted the failure; this return skips the thread counts and
        // the result line.
        if (!raw)
            return 1;
        Effect fx(raw);
        printEffectRecord(*raw);
        openAndPrintTexts(fx);
        restoreChunk(fx, o, chunkIn);
        startProcessing(fx, o);
        setAndCheckParameters(raw, o, fail);
        processKnownSignal(raw, o, fail);
        waitForLatencyReport(raw, o);
        if (o.holdMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(o.holdMs));
        saveChunk(fx, o, fail);
        stopAndClose(fx);
        // Unloads here, so that the thread count afterwards sees the library gone; the
        // destructor's unload then does nothing.
        library.unload();
    } catch (const std::exception& e) {
        // A load failure from PluginLibrary, or any other exception, becomes one failure, and the
        // thread counts are still printed.
        fail(e.what());
    }
    printThreadCounts(threadsBefore);
    std::cout << (fail.count ? "result: FAILED" : "result: ok") << std::endl;
    // 0 when nothing failed, otherwise 1.
    return fail.count ? 1 : 0;
}
