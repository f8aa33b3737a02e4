// setChunk as a host may call it on a connected instance: any bytes, and a size
// that is the buffer's, shorter, zero or negative, or a null pointer. The chunk is
// copied into an allocation of exactly its bytes, so a read past them is an
// AddressSanitizer report. Afterwards the instance must hold what the text said
// (its first two words, up to the first NUL), be listed under that id when both
// words fit the session table, and still process blocks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "dsp/vst/Opcodes.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzPlugin.h"
#include "processing/interprocess/OstrellManager.h"

using namespace tovrin::dsp::vst;
using ostrellfuzz::FuzzInput;
using qdr::processing::interprocess::OstrellManager;

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The words of a chunk as its reader must see them: up to the first NUL, within `size`.
std::vector<std::string> wordsOf(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < size && bytes[i] != 0; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (isWhiteSpace(c)) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The chunk as the host gets it (effGetChunk, a bank).
std::pair<std::string, std::string> chunkWords() {
    void* data = nullptr;
    const std::int32_t size = static_cast<std::int32_t>(ostrellfuzz::dispatch(effGetChunk, 0, 0, &data));
    if (size <= 0)
        return {};
    const std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    const std::size_t blank = text.find(' ');
    FUZZ_CHECK(blank != std::string::npos);
    return {text.substr(0, blank), text.substr(blank + 1)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ostrellfuzz::effect();
    tovrin::com::MessageBoxCapture boxes; // this call's boxes only
    FuzzInput in(data, size);
    const std::uint8_t mode = in.byte();
    const std::vector<std::uint8_t> text = in.rest();

    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[text.size()]);
    if (!text.empty())
        std::memcpy(exact.get(), text.data(), text.size());
    std::int32_t claimed = static_cast<std::int32_t>(text.size());
    void* pointer = exact.get();
    switch (mode % 6) {
    case 1:
        claimed = claimed / 2;
        break; // a host that keeps less than it has
    case 2:
        claimed = 0;
        break;
    case 3:
        claimed = -1 - claimed;
        break;
    case 4:
        pointer = nullptr;
        break;
    default:
        break;
    }

    const std::pair<std::string, std::string> before = chunkWords();
    // As a host restores it: effSetChunk, a bank or a program, the size in `value`.
    const std::int32_t answer =
        static_cast<std::int32_t>(ostrellfuzz::dispatch(effSetChunk, (mode >> 4) & 1, claimed, pointer));
    const std::pair<std::string, std::string> after = chunkWords();

    if (claimed <= 0 || pointer == nullptr) {
        FUZZ_CHECK(answer == 0);
        FUZZ_CHECK(after == before);
    } else if (answer != 0) {
        FUZZ_CHECK(answer == claimed);
        const std::vector<std::string> words = wordsOf(text, static_cast<std::size_t>(claimed));
        const std::string id = words.size() > 0 ? words[0] : before.first;
        const std::string name = words.size() > 1 ? words[1] : before.second;
        if (!id.empty()) {
            FUZZ_CHECK(after.first == id);
            FUZZ_CHECK(after.second == name);
        }
        OstrellManager* manager = OstrellManager::instance();
        if (id.empty()) {
            // only before the first connection, which the fuzzer's instance has made
        } else if (id.size() < 100 && name.size() < 100) {
            FUZZ_CHECK(boxes.requests().empty());
            FUZZ_CHECK(manager->getNumSessions() == 1);
            FUZZ_CHECK(manager->getInstanceName(id) == name);
        } else {
            // Too long for the table: shown in the box, and no entry.
            FUZZ_CHECK(boxes.requests().size() == 1);
            FUZZ_CHECK(manager->getNumSessions() == 0);
        }
    }

    // The block path works whatever the chunk was.
    std::vector<float> left(ostrellfuzz::fuzzBlockSize, 0.5f), right(ostrellfuzz::fuzzBlockSize, -0.5f);
    float* inputs[2] = {left.data(), right.data()};
    std::vector<float> outLeft(ostrellfuzz::fuzzBlockSize), outRight(ostrellfuzz::fuzzBlockSize);
    float* outputs[2] = {outLeft.data(), outRight.data()};
    tovrin::dsp::vst::AEffect* e = ostrellfuzz::effect();
    e->processReplacing(e, inputs, outputs, ostrellfuzz::fuzzBlockSize);
    return 0;
}
