/*
 * Encloses the loss of one pixel by running the kernel's formula through interval models of its
 * f32 operations. channel_difference yields one encoded difference per channel, and these feed two
 * sums, one of squares and one weighted by luminance, which join in the last addition. The first
 * refusal on the way is returned unchanged.
 */
#include "trace/geometry_cert/loss_model.hpp"

namespace qv::trace::geometry_cert {
namespace {

// The kernel's luminance weights, as the f32 literals it holds.
constexpr std::array<double, 3> kLuminance = {0.2125999927520752, 0.7152000069618225, 0.0722000002861023};

// A three-term sum as either association may evaluate it.
CertResult<Iv> sum_either_order(const Iv3& t) {
    // The union of both groupings is returned, so the enclosure holds whichever one an
    // implementation picks.
    auto left_inner = wgsl_add(t[0], t[1]);
    if (!left_inner) return left_inner;
    auto left = wgsl_add(*left_inner, t[2]);
    if (!left) return left;
    auto right_inner = wgsl_add(t[1], t[2]);
    if (!right_inner) return right_inner;
    auto right = wgsl_add(t[0], *right_inner);
    if (!right) return right;
    return Iv{std::fmin(left->lo, right->lo), std::fmax(left->hi, right->hi)};
}

// The sRGB difference of one channel: Reinhard tone map of the exposed
// radiance, encoded, minus the encoded target.
CertResult<Iv> channel_difference(Iv linear, float target, float exposure) {
    auto exposed = wgsl_mul(linear, Iv::point(exposure));
    if (!exposed) return exposed;
    auto denominator = wgsl_add(*exposed, Iv::point(1.0));
    if (!denominator) return denominator;
    // exposed stands above and below the line as if independent, so [1, 3] maps to about [0.25,
    // 1.5] although x / (x + 1) stays within [0.5, 0.75]. The result is wider but still encloses.
    auto mapped = wgsl_div(*exposed, *denominator);
    if (!mapped) return mapped;
    auto current = wgsl_srgb(*mapped);
    if (!current) return current;
    auto wanted = wgsl_srgb(Iv::point(target));
    if (!wanted) return wanted;
    return wgsl_sub(*current, *wanted);
}

}  // namespace

CertResult<Iv> wgsl_loss_interval(const Iv3& linear, const std::array<float, 3>& target, float exposure,
                                  float struct_weight) {
    Iv3 difference;
    for (int k = 0; k < 3; ++k) {
        auto d = channel_difference(linear[k], target[k], exposure);
        if (!d) return d;
        difference[k] = *d;
    }
    Iv3 squares;
    Iv3 weighted;
    for (int k = 0; k < 3; ++k) {
        // The product does not know that its operands are equal: [-1, 2] squared gives about [-2,
        // 4].
        auto q = wgsl_mul(difference[k], difference[k]);
        if (!q) return q;
        squares[k] = *q;
        auto l = wgsl_mul(Iv::point(kLuminance[k]), difference[k]);
        if (!l) return l;
        weighted[k] = *l;
    }
    auto square_sum = sum_either_order(squares);
    if (!square_sum) return square_sum;
    auto mean = wgsl_div(*square_sum, Iv::point(3.0));
    if (!mean) return mean;
    auto luminance = sum_either_order(weighted);
    if (!luminance) return luminance;
    auto scaled = wgsl_mul(Iv::point(struct_weight), *luminance);
    if (!scaled) return scaled;
    auto structure = wgsl_mul(*scaled, *luminance);
    if (!structure) return structure;
    return wgsl_add(*mean, *structure);
}

}  // namespace qv::trace::geometry_cert
