#include "tests/reliability/linux/PrivateShm.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ostrelltest {

namespace {

constexpr const char* shmDirectory = "/dev/shm";

std::string failure(const std::string& step) { return step + ": " + std::strerror(errno); }

// Writes a /proc file of the process's own (a user namespace's maps).
bool writeProcFile(const std::string& file, const std::string& text) {
    std::ofstream out("/proc/self/" + file);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// Root's mount namespace when it can have one, else a user namespace of its own
// (root inside, mapped to our ids) with a mount namespace in it.
std::string unshareMounts() {
    if (::unshare(CLONE_NEWNS) == 0)
        return std::string();
    if (errno != EPERM)
        return failure("unshare(CLONE_NEWNS)");
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return failure("unshare(CLONE_NEWNS) as uid " + uid +
                       " is not allowed, nor unshare(CLONE_NEWUSER|CLONE_NEWNS)");
    if (!writeProcFile("setgroups", "deny") || !writeProcFile("uid_map", "0 " + uid + " 1\n") ||
        !writeProcFile("gid_map", "0 " + gid + " 1\n"))
        return failure("mapping uid " + uid + " and gid " + gid + " into a user namespace");
    return std::string();
}

} // namespace

std::string enterPrivateMounts() {
    std::error_code error;
    if (!std::filesystem::is_directory(shmDirectory, error))
        return std::string("there is no ") + shmDirectory + " to mount over";
    const std::string unshared = unshareMounts();
    if (!unshared.empty())
        return unshared;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failure("making the mounts private");
    // One try at what every test does, so that a machine that cannot is told here.
    if (::mount("tmpfs", shmDirectory, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=1777") != 0)
        return failure(std::string("mounting a tmpfs on ") + shmDirectory);
    ::umount2(shmDirectory, MNT_DETACH);
    return std::string();
}

SmallShm::SmallShm(const std::string& size) {
    const std::string options = "size=" + size + ",mode=1777";
    if (::mount("tmpfs", shmDirectory, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        throw std::runtime_error(failure("mounting a tmpfs of " + size + " on /dev/shm"));
}

SmallShm::~SmallShm() { ::umount2(shmDirectory, MNT_DETACH); }

std::vector<std::string> SmallShm::names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(shmDirectory))
        found.push_back(entry.path().filename().string());
    return found;
}

} // namespace ostrelltest
