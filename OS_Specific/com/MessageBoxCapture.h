#pragma once
// For tests: captures every box that showMessage shows while it lives, and
// answers each with a set value, without a window. Installs itself as the
// message box hook (MessageBoxHook.h) and puts the previous hook back when
// it goes. Boxes may come from any thread.
//
//     tovrin::com::MessageBoxCapture boxes;
//     ... code that fails ...
//     ASSERT_EQ(1u, boxes.requests().size());
//     EXPECT_EQ("Error", boxes.requests()[0].caption);
//     EXPECT_EQ(2, boxes.requests()[0].kind);

#include <vector>

#include <boost/shared_ptr.hpp>

#include "OS_Specific/com/MessageBoxHook.h"

namespace tovrin {
namespace com {

class MessageBoxCapture {
  public:
    // `answer`: what each box answers, as MessageBoxA would (IDYES 6, IDNO 7,
    // IDOK 1; 0 as for a box that could not be shown).
    explicit MessageBoxCapture(int answer = 0);
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    // The boxes shown so far, in order.
    std::vector<MessageBoxRequest> requests() const;
    void setAnswer(int answer);

  private:
    struct Record;
    boost::shared_ptr<Record> record; // shared with the installed hook
    MessageBoxHook previous;
};

} // namespace com
} // namespace tovrin
