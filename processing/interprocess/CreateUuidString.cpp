#include "processing/interprocess/CreateUuidString.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace qdr {
namespace processing {
namespace interprocess {

std::string createUuidString() {
    // A Mersenne twister seeded from Boost.Uuid's seed source, made for this id
    // alone: it sets the version and variant bits itself.
    boost::uuids::basic_random_generator<boost::mt19937> generator;
    return boost::uuids::to_string(generator());
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
