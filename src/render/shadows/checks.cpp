/*
 * Computes how many bytes a set of square cascade maps takes and either refuses or shrinks a
 * request that is too large. One overflow-checked product, map_bytes, feeds the fixed-ceiling
 * check, the estimate and the fitting loop, so all three agree on a size. Fitting repeats the
 * estimate with a halved edge until it meets the caller's budget. Failures travel back as Result
 * errors. No state is kept between calls; the debug switch is read from the environment anew each
 * time.
 */
#include "render/shadows/checks.hpp"

#include <bit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::render::shadows {

namespace {

constexpr const char* kBudgetTarget = "quarvex::shadows::manager::budget";

// The 64 bytes are ample for the MiB figures printed here: the largest 64-bit byte count is 2^44
// MiB, 14 digits before the point.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }


// Widens to 64 bits before multiplying and checks each product, so an oversized request becomes an
// error instead of a small wrapped number that would pass a budget. For 2048, 3 cascades and 4
// bytes: 4194304 texels, 12582912 over the layers, 50331648 bytes, which is 48 MiB.
Result<std::uint64_t> map_bytes(std::uint32_t size, std::uint32_t cascades, std::uint64_t per_texel) {
    std::uint64_t texels = 0;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(size), &texels) ||
        __builtin_mul_overflow(texels, static_cast<std::uint64_t>(cascades), &texels) ||
        __builtin_mul_overflow(texels, per_texel, &bytes))
        return unexpected(Error::render("shadow allocation size overflow"));
    return bytes;
}

std::string technique_quoted(ShadowTechnique technique) {
    return foundation::util::debug_quote(technique_lower_name(technique));
}

}  // namespace

Result<void> validate_shadow_dimensions(std::uint32_t resolution, std::uint32_t cascade_count) {
    // Zero has no bit set, so this one test refuses it along with sizes such as 1000.
    if (!std::has_single_bit(resolution))
        return unexpected(Error::render("shadow resolution must be a positive power of two, got " +
                                              std::to_string(resolution)));
    if (cascade_count < 1 || cascade_count > kMaxShadowCascades)
        return unexpected(Error::render("shadow cascade count must be within 1..=" +
                                              std::to_string(kMaxShadowCascades) + ", got " +
                                              std::to_string(cascade_count)));
    return {};
}

Result<void> validate_shadow_allocation_budget(std::uint32_t resolution, std::uint32_t cascade_count,
                                                     bool with_moments) {
    // The dimensions come first, so a bad shape is reported as a Render error before any budget is
    // considered.
    QV_TRY(validate_shadow_dimensions(resolution, cascade_count));
    // The 20 and 4 bytes per texel are repeated in shadow_memory_estimate; the two places have to
    // change together.
    auto bytes = map_bytes(resolution, cascade_count, with_moments ? 20 : 4);
    QV_TRY(bytes);
    // Exactly 512 MiB passes: two 8192 cascades without moments take 2 x 256 MiB. The message
    // spells out the 512, so it must follow kShadowBudgetBytes.
    if (*bytes > kShadowBudgetBytes)
        return unexpected(Error::budget("shadow resources require " + fixed(mib(*bytes), 1) +
                                              " MiB, exceeding the 512 MiB shadow budget"));
    return {};
}

Result<std::uint64_t> shadow_memory_estimate(std::uint32_t map_size, std::uint32_t cascade_count,
                                                   ShadowTechnique technique) {
    return map_bytes(map_size, cascade_count, is_moment_technique(technique) ? 20 : 4);
}

// Each halving quarters the estimate. With a moment technique, 3 cascades and a 256 MiB budget,
// 4096 needs 960 MiB and is halved; 2048 needs 240 MiB and is returned.
Result<BudgetFit> fit_shadow_budget(std::uint32_t map_size, std::uint32_t cascade_count,
                                          ShadowTechnique technique, std::uint64_t budget_bytes) {
    const double budget = mib(budget_bytes);
    std::uint32_t size = map_size;
    std::uint64_t estimate = 0;
    for (;;) {
        auto bytes = shadow_memory_estimate(size, cascade_count, technique);
        // An overflowing estimate ends the search with its Render error; it is not treated as a
        // reason to halve.
        QV_TRY(bytes);
        estimate = *bytes;
        if (estimate <= budget_bytes) break;
        // The floor of 1 keeps the size from reaching 0, whose estimate of 0 bytes would fit every
        // budget. At 1 the next size equals the current one, which ends the loop with the Budget
        // error.
        const std::uint32_t next = std::max<std::uint32_t>(size / 2, 1);
        if (next == size) {
            return unexpected(Error::budget(
                "shadow atlas exceeds " + fixed(budget, 1) + " MiB budget at minimum resolution (" +
                std::to_string(size) + "px, " + fixed(mib(estimate), 2) + " MiB, technique: " +
                technique_quoted(technique) + ", cascades: " + std::to_string(cascade_count) + ")"));
        }
        foundation::util::log::record(foundation::util::log::Level::Debug, kBudgetTarget, [&] {
            return "Shadow budget exceeded (" + fixed(mib(estimate), 2) + " MiB > " + fixed(budget, 1) +
                   " MiB); downscaling " + std::to_string(size) + "px -> " + std::to_string(next) + "px";
        });
        // Assigned after the log call, whose message names both the old and the new size.
        size = next;
    }
    if (size == map_size) {
        foundation::util::log::record(foundation::util::log::Level::Debug, kBudgetTarget, [&] {
            return "Shadow atlas: using " + std::to_string(size) + "px maps (" + fixed(mib(estimate), 2) + " MiB / " +
                   fixed(budget, 1) + " MiB budget, technique: " + technique_quoted(technique) +
                   ", cascades: " + std::to_string(cascade_count) + ")";
        });
    } else {
        foundation::util::log::record(foundation::util::log::Level::Info, kBudgetTarget, [&] {
            return "Shadow atlas: downscaled from " + std::to_string(map_size) + "px to " + std::to_string(size) +
                   "px to fit " + fixed(budget, 1) + " MiB budget (using " + fixed(mib(estimate), 2) +
                   " MiB, technique: " + technique_quoted(technique) + ", cascades: " +
                   std::to_string(cascade_count) + ")";
        });
    }
    return BudgetFit{size, estimate};
}

std::uint32_t parse_shadow_debug_env() {
    const char* raw = std::getenv("QUARVEX_TERRAIN_SHADOW_DEBUG");
    if (raw == nullptr) return 0;
    const std::string_view value(raw);
    // Text that is not valid UTF-8 counts as no setting, the same as an unset variable.
    if (!foundation::util::is_valid_utf8(value)) return 0;
    if (value == "1" || value == "cascades") return 1;
    if (value == "2" || value == "raw") return 2;
    return 0;
}

}  // namespace qv::render::shadows
