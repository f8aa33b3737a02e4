/*
 * Records every box routed through the message box hook while a capture lives, and answers each
 * with a stored value. The constructor installs a hook that calls take on a shared record, and the
 * destructor puts back the hook it replaced. The record's mutex guards both the list and the
 * answer.
 */
#include "OS_Specific/com/MessageBoxCapture.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

namespace tovrin {
namespace com {

struct MessageBoxCapture::Record {
    mutable boost::mutex mutex;
    std::vector<MessageBoxRequest> requests;
    int answer = 0;

    int take(const MessageBoxRequest& request) {
        boost::lock_guard<boost::mutex> lock(mutex);
        requests.push_back(request);
        return answer;
    }
};

MessageBoxCapture::MessageBoxCapture(int answer) : record(boost::make_shared<Record>()) {
    record->answer = answer;
    // The hook keeps its own pointer, so the record stays alive while any copy of the hook is
    // still held.
    const boost::shared_ptr<Record> shared = record;
    previous = setMessageBoxHook([shared](const MessageBoxRequest& request) { return shared->take(request); });
}

MessageBoxCapture::~MessageBoxCapture() { setMessageBoxHook(previous); }

std::vector<MessageBoxRequest> MessageBoxCapture::requests() const {
    boost::lock_guard<boost::mutex> lock(record->mutex);
    return record->requests;
}

void MessageBoxCapture::setAnswer(int answer) {
    boost::lock_guard<boost::mutex> lock(record->mutex);
    record->answer = answer;
}

} // namespace com
} // namespace tovrin
