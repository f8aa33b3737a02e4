#pragma once
// The effect's fixed counts, as compile-time constants for the effect wrapper:
// its input and output pins, its programs and its parameters.

namespace tovrin {
namespace dsp {

template <int Inputs, int Outputs, int Programs, int Parameters> struct StdPluginTraits {
    static constexpr int inputs = Inputs;
    static constexpr int outputs = Outputs;
    static constexpr int programs = Programs;
    static constexpr int parameters = Parameters;
};

} // namespace dsp
} // namespace tovrin
