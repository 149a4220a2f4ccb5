/*
 * Holds the depth-of-field tap tables and derives from them both the host's tap lists and the WGSL
 * text of the same tables. poisson_taps returns a view into a static table, hexagon_taps builds a
 * new vector by scaling the hexagon, and dof_sample_sets_wgsl prints the arrays through one
 * template. The order of the points matters as well as their values: Poisson requests take a
 * prefix, and the hexagon code treats entry 0 as the centre.
 */
#include "render/depth_of_field/dof_sample_sets.hpp"

#include <algorithm>
#include <cstdio>

namespace qv::render::depth_of_field {

const std::array<Offset, 16> kPoissonDisc16 = {{
    {-0.94201624f, -0.39906216f}, {0.94558609f, -0.76890725f},  {-0.094184101f, -0.92938870f},
    {0.34495938f, 0.29387760f},   {-0.91588581f, 0.45771432f},  {-0.81544232f, -0.87912464f},
    {-0.38277543f, 0.27676845f},  {0.97484398f, 0.75648379f},   {0.44323325f, -0.97511554f},
    {0.53742981f, -0.47373420f},  {-0.26496911f, -0.41893023f}, {0.79197514f, 0.19090188f},
    {-0.24188840f, 0.99706507f},  {-0.81409955f, 0.91437590f},  {0.19984126f, 0.78641367f},
    {0.14383161f, -0.14100790f},
}};

const std::array<Offset, 32> kPoissonDisc32 = {{
    {-0.975402f, -0.0711386f}, {-0.920505f, -0.41142f},  {-0.883908f, 0.217872f},  {-0.884518f, 0.568041f},
    {-0.811945f, 0.90521f},    {-0.792474f, -0.779962f}, {-0.614856f, 0.386578f},  {-0.580859f, -0.208777f},
    {-0.53795f, 0.716666f},    {-0.515427f, 0.0899991f}, {-0.454634f, -0.707938f}, {-0.420942f, 0.991272f},
    {-0.261147f, 0.588488f},   {-0.211219f, 0.114841f},  {-0.146336f, -0.259194f}, {-0.139439f, -0.888668f},
    {0.0116886f, 0.326395f},   {0.0380566f, 0.625477f},  {0.0625935f, -0.50853f},  {0.125584f, 0.0469069f},
    {0.169469f, -0.997253f},   {0.320597f, 0.291055f},   {0.359172f, -0.173468f},  {0.435581f, -0.250811f},
    {0.507934f, 0.76124f},     {0.566009f, 0.208748f},   {0.639979f, 0.481617f},   {0.652408f, -0.634408f},
    {0.773463f, -0.309951f},   {0.859312f, 0.271189f},   {0.901218f, 0.751167f},   {0.937749f, -0.832366f},
}};

const std::array<Offset, 7> kHexagon = {{
    {0.0f, 0.0f},
    {1.0f, 0.0f},
    {0.5f, 0.866025f},
    {-0.5f, 0.866025f},
    {-1.0f, 0.0f},
    {-0.5f, -0.866025f},
    {0.5f, -0.866025f},
}};

std::span<const Offset> poisson_taps(std::uint32_t sample_count) noexcept {
    // The cap keeps first(n) inside the larger table, since a longer prefix than the span holds is
    // undefined behaviour.
    const std::uint32_t n = std::min<std::uint32_t>(sample_count, 32);
    // Going from 16 to 17 taps swaps the whole set, because the larger disc does not begin with
    // the points of the smaller one. A count of 0 gives an empty span.
    if (n <= 16) return std::span<const Offset>(kPoissonDisc16).first(n);
    return std::span<const Offset>(kPoissonDisc32).first(n);
}

std::vector<Offset> hexagon_taps(std::uint32_t quality_level) {
    // The max takes effect for the largest 32-bit level, where adding one wraps to 0 and the list
    // would otherwise come out empty.
    const std::uint32_t rings = std::max<std::uint32_t>(1, quality_level + 1);
    std::vector<Offset> taps;
    for (std::uint32_t r = 0; r < rings; ++r) {
        // Level 2 has 3 rings at radii 1/3, 2/3 and 1, giving 7 + 6 + 6 = 19 taps.
        const float radius = static_cast<float>(r + 1) / static_cast<float>(rings);
        // The centre scales to itself at any radius, so later rings start at entry 1 to avoid
        // repeating that tap.
        for (std::size_t k = (r == 0 ? 0 : 1); k < kHexagon.size(); ++k)
            taps.push_back({kHexagon[k][0] * radius, kHexagon[k][1] * radius});
    }
    return taps;
}

namespace {

template <std::size_t N>
std::string wgsl_table(const char* name, const std::array<Offset, N>& points) {
    std::string out = "var<private> " + std::string(name) + ": array<vec2<f32>, " + std::to_string(N) +
                      "> = array<vec2<f32>, " + std::to_string(N) + ">(\n";
    // A float in %.9g takes at most 15 characters, so a line stays below 50 of these bytes.
    char line[96];
    for (const Offset& p : points) {
        // Nine significant digits give back the same single-precision value.
        std::snprintf(line, sizeof line, "    vec2<f32>(%.9g, %.9g),\n", p[0], p[1]);
        out += line;
    }
    // WGSL allows the comma left after the last element.
    out += ");\n";
    return out;
}

}  // namespace

std::string dof_sample_sets_wgsl() {
    return wgsl_table("DOF_POISSON_16", kPoissonDisc16) + wgsl_table("DOF_POISSON_32", kPoissonDisc32) +
           wgsl_table("DOF_HEXAGON", kHexagon);
}

}  // namespace qv::render::depth_of_field
