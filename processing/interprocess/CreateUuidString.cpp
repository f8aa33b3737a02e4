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

bool isUuidString(const std::string& text) noexcept {
    static const char shape[] = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    if (text.size() != sizeof shape - 1)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        switch (shape[i]) {
        case 'x':
            if (!hex)
                return false;
            break;
        case 'y':
            if (c != '8' && c != '9' && c != 'a' && c != 'b')
                return false;
            break;
        default:
            if (c != shape[i])
                return false;
        }
    }
    return true;
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
