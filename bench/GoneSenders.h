#pragma once
// Senders listed in the session table as another process lists them, for the
// connect benchmark: killed ones (their stream names left behind in /dev/shm
// with nobody holding them, as a killed sender leaves them on Linux) and live
// ones that are killed later. Their ids and stream names are of the form a
// sender makes, since the clearing looks only at names of that form.

#include <memory>
#include <string>
#include <vector>

#include <boost/uuid/random_generator.hpp>

#include "processing/interprocess/SessionEntry.h"
#include "processing/interprocess/ShmCom.h"

namespace ostrellbench {

class GoneSenders {
public:
    // `count` senders at each listing, in the session segment that
    // OstrellManager::instance() uses (made here when nobody holds it).
    explicit GoneSenders(int count);

    // A case that ends early leaves neither entries nor names behind it.
    ~GoneSenders();

    GoneSenders(const GoneSenders&) = delete;
    GoneSenders& operator=(const GoneSenders&) = delete;

    // Lists `count` senders beside whatever the table holds, after removing the
    // names of the last listing that are still there. `live`: their stream
    // segments stay held until kill(), as a live sender's are; else they are let
    // go at once. Null when listed, else why not (nothing is listed then).
    const char* list(bool live = false);

    // Lets go of the segments of a live listing: its senders are gone.
    void kill();

private:
    // Writes the entries straight into the table under its lock word, as another
    // process does: an addition through the manager would clear them at once.
    bool enter(const std::vector<qdr::processing::interprocess::SessionPair>& next);
    void forget(const std::vector<qdr::processing::interprocess::SessionPair>& entries);
    static void removeNames(const std::vector<qdr::processing::interprocess::SessionPair>& entries);
    std::string newName();

    int count;
    boost::uuids::random_generator_mt19937 names;
    qdr::processing::interprocess::SharedMemoryPtr session;
    qdr::processing::interprocess::RegionPtr region;
    // (id, stream name) of the last listing that went in.
    std::vector<qdr::processing::interprocess::SessionPair> listed;
    // The segments of a live listing, until kill().
    std::vector<qdr::processing::interprocess::SharedMemoryPtr> held;
};

} // namespace ostrellbench
