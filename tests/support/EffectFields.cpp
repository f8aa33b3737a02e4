/*
 * Checks an effect record's integer fields by name. Each expected name is looked up in a fixed
 * table of member pointers, then that member is read from the record and compared. Every unknown
 * name and every mismatch is added to one message, so a single assertion reports all the
 * differences together.
 */
#include "tests/support/EffectFields.h"

#include <cstring>
#include <sstream>

namespace ostrelltest {

namespace {

using tovrin::dsp::vst::AEffect;
using tovrin::dsp::vst::VstInt32;

struct NamedField {
    const char* name;
    VstInt32 AEffect::*member;
};

// Each name maps to a pointer to a VstInt32 member, so one lookup can read any listed field; a
// name missing from this table is reported as no such field.
constexpr NamedField namedFields[] = {
    {"magic", &AEffect::magic},
    {"numPrograms", &AEffect::numPrograms},
    {"numParams", &AEffect::numParams},
    {"numInputs", &AEffect::numInputs},
    {"numOutputs", &AEffect::numOutputs},
    {"flags", &AEffect::flags},
    {"initialDelay", &AEffect::initialDelay},
    {"uniqueID", &AEffect::uniqueID},
    {"version", &AEffect::version},
};

const NamedField* fieldNamed(const char* name) {
    for (const NamedField& field : namedFields)
        if (std::strcmp(field.name, name) == 0)
            return &field;
    return nullptr;
}

} // namespace

testing::AssertionResult hasEffectFields(const AEffect& effect, std::initializer_list<ExpectedField> expected) {
    std::ostringstream wrong;
    for (const ExpectedField& want : expected) {
        const NamedField* field = fieldNamed(want.name);
        if (!field) {
            wrong << "\n  " << want.name << ": no such field of the record";
            continue;
        }
        const VstInt32 actual = effect.*(field->member);
        // A mismatch is printed in decimal and then in hex. std::dec is restored after each value,
        // so the next line's numbers print in decimal again.
        if (actual != want.value)
            wrong << "\n  " << want.name << " is " << actual << std::hex << " (0x" << actual << "), expected "
                  << std::dec << want.value << std::hex << " (0x" << want.value << ")" << std::dec;
    }
    // An empty message means no name was unknown and no value differed, so an empty expected list
    // succeeds.
    if (wrong.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the effect's record differs:" << wrong.str();
}

} // namespace ostrelltest
