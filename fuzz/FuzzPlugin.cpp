#include "fuzz/FuzzPlugin.h"

#include <memory>

#include <unistd.h>

#include "OS_Specific/windows/com/MessageBoxCapture.h"
#include "processing/interprocess/OstrellManager.h"
#include "tests/plugin/FakeHost.h"

namespace ostrellfuzz {

namespace {

struct Connected {
    tovrin::com::MessageBoxCapture boxes;
    ostrelltest::FakeHost host;
    std::unique_ptr<qdr::processing::ostrell::Plugin> instance;

    Connected() {
        qdr::processing::interprocess::OstrellManager::setInstanceSegmentName(segmentName("fuzz"));
        instance.reset(new qdr::processing::ostrell::Plugin());
        instance->host = &host;
        instance->open();
        instance->setSampleRate(48000.0f);
        instance->setBlockSize(fuzzBlockSize);
    }
    ~Connected() {
        instance->close();
        instance.reset();
    }
};

} // namespace

qdr::processing::ostrell::Plugin& plugin() {
    static Connected connected;
    return *connected.instance;
}

std::string segmentName(const std::string& what) {
    return "ostrell-test-" + std::to_string(static_cast<long>(::getpid())) + "-" + what;
}

} // namespace ostrellfuzz
