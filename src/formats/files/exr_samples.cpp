/*
 * Widens a span of samples by dispatching on the type its variant holds, into a new vector that no
 * longer refers to the input.
 */
#include "formats/files/exr_samples.hpp"

#include <Imath/half.h>

namespace qv::formats::files {

std::vector<float> samples_to_f32(const ExrSamples& samples) {
    // One overload per alternative; std::visit fails to compile if a new sample type is added
    // without one.
    struct Widen {
        std::vector<float> operator()(const HalfSamples& s) const {
            std::vector<float> out;
            out.reserve(s.bits.size());
            for (std::uint16_t bits : s.bits) {
                Imath::half h;
                // The bits are set directly because converting the integer would treat it as a
                // value: 0x3C00 means 1.0 here, not 15360.
                h.setBits(bits);
                out.push_back(static_cast<float>(h));
            }
            return out;
        }
        std::vector<float> operator()(const FloatSamples& s) const {
            return std::vector<float>(s.values.begin(), s.values.end());
        }
        std::vector<float> operator()(const UintSamples& s) const {
            // Floats hold integers exactly only up to 2^24, so 16777217 becomes 16777216.
            std::vector<float> out;
            out.reserve(s.values.size());
            // The conversion rounds to nearest, ties to even, under the
            // default floating-point environment.
            for (std::uint32_t v : s.values) out.push_back(static_cast<float>(v));
            return out;
        }
    };
    return std::visit(Widen{}, samples);
}

}  // namespace qv::formats::files
