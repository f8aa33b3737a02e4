#pragma once
// Test support (Linux): a /dev/shm of this test program's own with little room,
// so that a segment can meet a full file system without touching the machine's.
// glibc's shm_open makes its objects in /dev/shm; a tmpfs mounted there inside a
// mount namespace of the program's own is what every shm_open of the program and
// of the processes it starts sees, and its leftovers vanish with the namespace.

#include <string>
#include <vector>

namespace ostrelltest {

// Moves this process into a mount namespace of its own whose mounts do not
// propagate, as root; otherwise into a user namespace of its own too, root there.
// Must run while the process has one thread (a user namespace needs it). Returns
// an empty string, or why it could not (the process is then as it was).
std::string enterPrivateMounts();

// A tmpfs of `size` bytes (a mount option such as "1m") on /dev/shm, over what is
// there, for the life of the object. Needs enterPrivateMounts first. Throws
// std::runtime_error when it cannot be mounted.
class SmallShm {
public:
    explicit SmallShm(const std::string& size);
    ~SmallShm(); // unmounts, lazily when something still maps it
    SmallShm(const SmallShm&) = delete;
    SmallShm& operator=(const SmallShm&) = delete;

    // The names in it now: everything in it was made by this program's processes.
    std::vector<std::string> names() const;
};

} // namespace ostrelltest
