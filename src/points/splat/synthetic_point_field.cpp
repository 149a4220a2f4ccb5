/*
 * Walks the grid row by row and writes one index entry for each cell outside the hole. The first
 * such cells get generated pages, and once the templates are complete the rest become shifted
 * aliases of a template chosen by hash. The parameters, the entry count and the memory booking are
 * settled before the writer is created. Randomness comes from hashing the seed with the page,
 * point and alias counters, so the order of the walk is part of the output.
 */
#include "points/splat/synthetic_point_field.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory/ledger.hpp"

#include "foundation/util/integer_hash.hpp"

namespace qv::points::splat {

namespace {

// (h(v) >> 8) · 2⁻²⁴: a float in [0, 1) whose 24 bits are exact.
float unit_value(std::uint32_t v) noexcept {
    // Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is 1 - 2^-24.
    // Converting all 32 bits could round up to 1.
    return static_cast<float>(synthetic_mix(v) >> 8) * 0x1.0p-24f;
}

// What an alias needs of its template: the entry to point at, the cell it was generated in, and
// the origin and bounds to shift.
struct TemplatePage {
    std::uint32_t entry = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    PageIndexEntry index;
};

// How many of an axis's `n` cells, the i-th spanning [cell·i + start,
// that + cell), meet the open interval (a, b), by the writer's own float
// arithmetic. Both ends of a cell grow with i, so the cells before b form a
// prefix and those past a a suffix: two bisections, however long the axis.
std::uint64_t cells_meeting(std::uint32_t n, float cell, float start, float a, float b) {
    // Returns the smallest i for which holds is true, or n if there is none. The predicate must go
    // from false to true at most once along the axis.
    const auto first = [n](auto holds) {
        std::uint64_t lo = 0, hi = n;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (holds(static_cast<std::uint32_t>(mid))) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    const auto lower = [&](std::uint32_t i) { return cell * static_cast<float>(i) + start; };
    // With four cells of width 10 from 0 and the interval (5, 25), three cells start before 25 and
    // cell 0 already ends past 5, which gives 3. The negated test makes a NaN b count no cells, as
    // in the writer's loop.
    const std::uint64_t before_b = first([&](std::uint32_t i) { return !(lower(i) < b); });
    const std::uint64_t past_a = first([&](std::uint32_t i) { return lower(i) + cell > a; });
    // An inverted interval can make past_a the larger, and the unsigned difference would wrap.
    return before_b > past_a ? before_b - past_a : 0;
}

}  // namespace

// Positions, colours and the choice of template all go through this hash, so changing it changes
// the generated stores.
std::uint32_t synthetic_mix(std::uint32_t v) noexcept { return foundation::util::hash32_7feb352d(v); }

Result<PageStoreSummary> write_synthetic_point_field(std::string_view path, const SyntheticPointField& field) {
    if (field.template_pages == 0 || field.grid[0] == 0 || field.grid[1] == 0)
        return unexpected(Error::upload("synthetic point field needs at least one template page and a non-empty grid"));
    // The negated comparisons also refuse a NaN thickness.
    if (!std::isfinite(field.cell_size) || !(field.cell_size > 0.0f) || !(field.thickness >= 0.0f))
        return unexpected(Error::upload("synthetic point field cell size must be finite and > 0"));
    // The index entries the grid makes, counted before any work: the reader
    // refuses a store of 2^32 entries or more, and the writer holds every
    // entry (and then the index it writes) in memory, booked like the reader's.
    const std::uint64_t cells = std::uint64_t{field.grid[0]} * field.grid[1];
    // The hole is an axis-aligned rectangle, so the cells it removes are the columns it meets
    // times the rows it meets. The default 496 x 496 grid with its empty hole keeps 246016
    // entries.
    const std::uint64_t holed = cells_meeting(field.grid[0], field.cell_size, field.origin[0], field.hole[0], field.hole[2]) *
                                cells_meeting(field.grid[1], field.cell_size, field.origin[2], field.hole[1], field.hole[3]);
    const std::uint64_t entries = cells - holed;
    if (entries >= kMostPageStoreEntries)
        return unexpected(Error::upload("synthetic point field of " + std::to_string(entries) +
                                        " index entries is beyond the " + std::to_string(kMostPageStoreEntries - 1) +
                                        " a page store may hold"));
    // Comes before create, so a refused booking returns before the path is touched.
    auto booking = foundation::memory::tracked_host_allocation(entries * (sizeof(PageIndexEntry) + kPageIndexEntryBytes),
                                                   "fusion-page-store-index");
    if (!booking.ok()) return unexpected(std::move(booking).error());
    auto created = PageStoreWriter::create(path, PageKind::Point, field.page_capacity, 0);
    if (!created.ok()) return unexpected(std::move(created).error());
    PageStoreWriter writer = std::move(created).value();

    const float cell = field.cell_size;
    const auto& hole = field.hole;
    std::vector<TemplatePage> templates;
    templates.reserve(field.template_pages);
    // Both buffers are reused: each template page overwrites all page_capacity elements.
    std::vector<Float3> positions(field.page_capacity);
    std::vector<std::array<std::uint8_t, 4>> colours(field.page_capacity);
    std::uint32_t aliases = 0;
    for (std::uint32_t r = 0; r < field.grid[1]; ++r) {
        for (std::uint32_t c = 0; c < field.grid[0]; ++c) {
            // Must stay the same float expression as lower in cells_meeting. Otherwise rounding at
            // the hole's edge could make the entries written differ from the number checked and
            // booked.
            const float x0 = cell * static_cast<float>(c) + field.origin[0];
            const float z0 = cell * static_cast<float>(r) + field.origin[2];
            // Comparisons with NaN are false: a NaN hole leaves nothing out.
            if (x0 < hole[2] && x0 + cell > hole[0] && z0 < hole[3] && z0 + cell > hole[1]) continue;
            if (templates.size() < field.template_pages) {
                const std::uint32_t t = static_cast<std::uint32_t>(templates.size());
                const std::uint32_t start = field.seed + t * 0x9E3779B9u;
                for (std::uint32_t i = 0; i < field.page_capacity; ++i) {
                    // The multiplier is odd, so i * multiplier does not repeat modulo 2^32 and
                    // each point of a page has its own xi. The XOR constants below then give each
                    // axis and the colour a separate hash input.
                    const std::uint32_t xi = start + i * 0x85EBCA6Bu;
                    positions[i] = {unit_value(xi) * cell + x0, unit_value(xi ^ 0x02E5BE93u) * field.thickness +
                                                                    field.origin[1],
                                    unit_value(xi ^ 0x68BC21EBu) * cell + z0};
                    // g lies in 96..159. A g of 120 gives the first three bytes 60, 120, 40.
                    const std::uint32_t g = (synthetic_mix(xi ^ 0x1B873593u) & 0x3Fu) + 96u;
                    colours[i] = {static_cast<std::uint8_t>(g / 2), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>(g / 3), 5};
                }
                auto entry = writer.push_point_page(positions, colours);
                if (!entry.ok()) return unexpected(std::move(entry).error());
                templates.push_back({entry.value(), c, r, writer.entry(entry.value())});
                continue;
            }
            // All templates exist by now and template_pages is not zero, so the remainder is a
            // valid index.
            const TemplatePage& source = templates[synthetic_mix(aliases ^ field.seed) % field.template_pages];
            ++aliases;
            // The subtraction is signed because a template may lie in a later column: from column
            // 5 to column 2 with cells of 16 the shift is -48.
            const float dx = static_cast<float>(static_cast<std::int64_t>(c) - source.column) * cell;
            const float dz = static_cast<float>(static_cast<std::int64_t>(r) - source.row) * cell;
            Float3 origin = source.index.origin;
            origin[0] = source.index.origin[0] + dx;
            origin[2] = source.index.origin[2] + dz;
            // origin + dx is rounded, so the bounds move by the distance the origin really moved
            // and not by dx. Far from zero the two can differ.
            const float shift_x = origin[0] - source.index.origin[0];
            const float shift_z = origin[2] - source.index.origin[2];
            Float3 lo = source.index.bounds_min, hi = source.index.bounds_max;
            lo[0] += shift_x;
            hi[0] += shift_x;
            lo[2] += shift_z;
            hi[2] += shift_z;
            auto alias = writer.push_alias(source.entry, origin, lo, hi);
            if (!alias.ok()) return unexpected(std::move(alias).error());
        }
    }
    return std::move(writer).finish();
}

}  // namespace qv::points::splat
