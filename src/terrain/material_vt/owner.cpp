/*
 * Owns the material texture sources of a terrain and the runtime that pages them into an atlas.
 * Sources come either from register_source() or from a store file bound by path; changing them
 * drops the runtime and raises sources_generation. Each frame prepare_runtime() derives a config,
 * rebuilds the runtime if it no longer matches, and clears the frame counters. page_frame() must
 * follow on a frame with active layers, since it uses that runtime: it picks the page requests,
 * has them paged in and copies the statistics to last_stats, which outlives the runtime.
 */
#include "terrain/material_vt/owner.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

#include "terrain/frame_compiler/compiled_frame.hpp"
#include "terrain/material_vt/active_layers.hpp"
#include "terrain/material_vt/memory_page_store.hpp"
#include "terrain/material_vt/store_file.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::material_vt {
namespace {

constexpr std::uint64_t kBudgetLimitBytes = 536'870'912;
constexpr std::uint64_t kStoreCacheBytes = 64ull << 20;
constexpr std::array<float, 4> kAlbedoFallback{0.5f, 0.5f, 0.5f, 1.0f};
// Maps to (0, 0, 1), an unbent normal, under the usual 2c - 1 decoding.
constexpr std::array<float, 4> kNormalFallback{0.5f, 0.5f, 1.0f, 1.0f};
constexpr std::array<float, 4> kMaskFallback{1.0f, 1.0f, 1.0f, 1.0f};
// A name's index here is its family slot. The fallback arrays, the bits of family_mask and the
// source ids all use this order, so reordering the names alone would mismatch them.
constexpr std::array<const char*, 3> kFamilyNames{"albedo", "normal", "mask"};

std::string pair_text(std::uint32_t w, std::uint32_t h) {
    return "(" + std::to_string(w) + ", " + std::to_string(h) + ")";
}

std::string key_text(std::uint32_t material, const std::string& family) {
    return "(" + std::to_string(material) + ", \"" + family + "\")";
}

// Rounds up, with the sum in 64 bits so it can't wrap: 1000 over 128 becomes 1127 / 128 = 8. b
// must not be zero.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

// Material layers of the terrain, or 1 with a store file, which holds one
// material.
std::uint32_t frame_material_count(std::uint32_t material_layer_count, bool store_bound) {
    if (store_bound) return 1;
    // A terrain without layers still counts as one material. The upper limit of 4 matches the
    // stride of 4 in source_id, which keeps the ids of different families apart.
    return std::clamp<std::uint32_t>(material_layer_count, 1, 4);
}

bool same_colors(const std::array<std::array<float, 4>, 3>& a, const std::array<std::array<float, 4>, 3>& b) {
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            if (!(a[i][j] == b[i][j])) return false;  // a NaN never matches
    return true;
}

// Decides whether the current runtime can serve this frame's config. sources_generation stands for
// the contents of the sources, so a replaced image fails the match even when its size is
// unchanged. The tile counts aren't compared because they follow from the virtual size and tile
// size.
bool runtime_matches(const TerrainMaterialVTRuntime& rt, const RuntimeConfig& c) {
    return rt.virtual_size_px == c.virtual_size_px && rt.tile_size == c.tile_size &&
           rt.tile_border == c.tile_border && rt.atlas_size == c.atlas_size &&
           rt.material_count == c.material_count && rt.mip_count == c.mip_count &&
           rt.sources_generation == c.sources_generation && rt.use_feedback == c.use_feedback &&
           rt.family_mask == c.family_mask && rt.bc_atlas == c.bc_atlas &&
           same_colors(rt.fallback_colors, c.fallback_colors);
}

void reset_frame_counters(MaterialVtStats& s) {
    s.cache_hits = s.cache_misses = s.tiles_streamed = s.evictions = 0;
    s.avg_upload_ms = s.last_upload_ms = 0.0f;
    s.prefetch_requests = 0;
    s.store_page_misses = 0;
    s.uploaded_bytes = 0;
    s.feedback_tiles_streamed_family = {};
}

std::string pages_outside(std::uint32_t x, std::uint32_t y, std::uint32_t across, std::uint32_t down,
                          std::uint32_t mip) {
    return "page (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " + std::to_string(across) + "x" +
           std::to_string(down) + " pages at mip " + std::to_string(mip);
}

// Runs on each scheduled frame because set_residency_schedule() checks only families and sources;
// the mip count and tile grid are known once a runtime is built. The first bad entry ends the
// check, before any paging has begun.
Result<void> validate_schedule(const TerrainMaterialVTRuntime& rt, std::span<const TileKey> schedule) {
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        const TileKey& k = schedule[i];
        const std::string head = "terrain VT residency schedule entry " + std::to_string(i) + ": ";
        if (rt.source(k.family_slot, k.material_index) == nullptr)
            return unexpected(Error::invalid_argument(head + "no prepared source for family slot " +
                                                      std::to_string(k.family_slot) + " material " +
                                                      std::to_string(k.material_index)));
        if (k.mip_level >= rt.mip_count)
            return unexpected(Error::invalid_argument(head + "mip " + std::to_string(k.mip_level) +
                                                      " out of range (max_mip_levels " +
                                                      std::to_string(rt.mip_count) + ")"));
        const std::uint32_t across = tiles_at_mip(rt.tiles_x, k.mip_level);
        const std::uint32_t down = tiles_at_mip(rt.tiles_y, k.mip_level);
        if (k.x >= across || k.y >= down)
            return unexpected(Error::invalid_argument(head + pages_outside(k.x, k.y, across, down, k.mip_level)));
    }
    return {};
}

std::string record_head(std::size_t i) { return "vidovez residency[" + std::to_string(i) + "]: "; }

// A compiled frame's pages, checked in order against this runtime.
Result<std::vector<TileKey>> compiled_requests(const TerrainMaterialVTRuntime& rt,
                                               std::span<const terrain::frame_compiler::VidovezResidencyRecord> records) {
    // The keys keep the order of the records, duplicates included. verify_compiled_residency()
    // depends on that: it uses a key's index to name the record in its message.
    std::vector<TileKey> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        const std::string head = record_head(i);
        if (r.family_slot > 2)
            return unexpected(Error::invalid_argument(head + "family slot " + std::to_string(r.family_slot) +
                                                      " out of range (3 families)"));
        if (r.material_index >= rt.material_count)
            return unexpected(Error::invalid_argument(head + "material index " + std::to_string(r.material_index) +
                                                      " out of range (material_count " +
                                                      std::to_string(rt.material_count) + ")"));
        if (rt.source(r.family_slot, r.material_index) == nullptr)
            return unexpected(Error::invalid_argument(head + "no prepared source for family slot " +
                                                      std::to_string(r.family_slot) + " material " +
                                                      std::to_string(r.material_index)));
        if (r.mip_level >= rt.mip_count)
            return unexpected(Error::invalid_argument(head + "mip " + std::to_string(r.mip_level) +
                                                      " out of range (max_mip_levels " + std::to_string(rt.mip_count) +
                                                      ")"));
        const std::uint32_t across = tiles_at_mip(rt.tiles_x, r.mip_level);
        const std::uint32_t down = tiles_at_mip(rt.tiles_y, r.mip_level);
        if (r.x >= across || r.y >= down)
            return unexpected(Error::invalid_argument(head + pages_outside(r.x, r.y, across, down, r.mip_level)));
        keys.push_back(TileKey{r.family_slot, r.material_index, r.x, r.y, r.mip_level});
    }
    return keys;
}

// Reads the page table itself to see if a page is resident. An index past the tables or past the
// end of the level counts as not resident.
bool resident_in_table(const TerrainMaterialVTRuntime& rt, const TileKey& k) {
    const std::uint32_t level = rt.level_index(k.family_slot, k.material_index, k.mip_level);
    if (level >= rt.page_tables.size()) return false;
    // Entries are row-major: with 8 tiles across, tile (3, 2) is entry 2 * 8 + 3 = 19.
    const std::uint64_t entry = std::uint64_t{k.y} * tiles_at_mip(rt.tiles_x, k.mip_level) + k.x;
    return entry < rt.page_tables[level].size() && rt.page_tables[level][entry].resident != 0;
}

std::string page_text(const TileKey& k) {
    return "family " + std::to_string(k.family_slot) + " material " + std::to_string(k.material_index) + " (" +
           std::to_string(k.x) + ", " + std::to_string(k.y) + ") mip " + std::to_string(k.mip_level);
}

// After paging, the resident set must be exactly the compiled one.
Result<void> verify_compiled_residency(const TerrainMaterialVTRuntime& rt, std::span<const TileKey> required,
                                       const std::unordered_set<TileKey, TileKeyHash>& required_set) {
    // The first loop finds required pages that are missing, the second finds residents outside the
    // set; passing both means the two sets are equal. required supplies the record index for the
    // message and required_set the fast lookup.
    for (std::size_t i = 0; i < required.size(); ++i)
        if (!resident_in_table(rt, required[i]))
            return unexpected(Error::render(record_head(i) + "required page " + page_text(required[i]) +
                                            " is not resident after synchronous paging"));
    for (const TileKey& key : rt.resident_page_keys())
        if (required_set.count(key) == 0)
            return unexpected(Error::render("vidovez residency: page " + page_text(key) +
                                            " is resident but not in the compiled residency set"));
    return {};
}

}  // namespace

// Unknown names give nullopt, and callers differ in what they do: register_source() stores such a
// source with id 0, set_residency_schedule() refuses it and build_runtime() skips it.
std::optional<std::uint32_t> material_family_slot(std::string_view family) noexcept {
    for (std::uint32_t i = 0; i < kFamilyNames.size(); ++i)
        if (family == kFamilyNames[i]) return i;
    return std::nullopt;
}

std::uint32_t material_mip_count(std::uint32_t tiles_x, std::uint32_t tiles_y, std::uint32_t max_mip_levels) noexcept {
    return std::max<std::uint32_t>(1, std::min(mip_levels_for_tiles(std::max(tiles_x, tiles_y)), max_mip_levels));
}

// Turns the settings into a complete config or the first error found, without touching any owner
// state. Families share one page layout, so the first layer's geometry speaks for all once the
// loop has confirmed it. Example: tile 248 with border 4 makes a slot of 256; an atlas of 4096 has
// 16 slots a side, 256 in all; a budget of 32 MiB at 262144 bytes a page holds 128 pages, and that
// becomes capacity_pages.
Result<RuntimeConfig> derive_runtime_config(const terrain::params::TerrainVTSettingsNative& section,
                                            std::span<const terrain::params::TerrainVTLayerNative> layers,
                                            std::uint32_t material_count, std::uint64_t sources_generation) {
    if (layers.empty()) return unexpected(Error::invalid_argument("enabled terrain VT requires at least one family"));
    const terrain::params::TerrainVTLayerNative& first = layers.front();
    for (const auto& layer : layers) {
        if (layer.virtual_size_px == first.virtual_size_px && layer.tile_size == first.tile_size &&
            layer.tile_border == first.tile_border)
            continue;
        // The text reads (width, height)/tile.border, so (4096, 4096)/248.4 means tile 248 with
        // border 4, not a fraction.
        auto describe = [](const terrain::params::TerrainVTLayerNative& l) {
            return "'" + l.family + "' has " + pair_text(l.virtual_size_px[0], l.virtual_size_px[1]) + "/" +
                   std::to_string(l.tile_size) + "." + std::to_string(l.tile_border);
        };
        return unexpected(Error::invalid_argument("terrain VT families must share "
                                                  "virtual_size_px/tile_size/tile_border; " +
                                                  describe(first) + ", " + describe(layer)));
    }
    RuntimeConfig c;
    c.virtual_size_px = {first.virtual_size_px[0], first.virtual_size_px[1]};
    c.tile_size = first.tile_size;
    c.tile_border = first.tile_border;
    c.atlas_size = section.atlas_size;
    c.material_count = material_count;
    // Keeps ceil_div() from dividing by zero, as the slot checks come further down.
    const std::uint32_t tile = std::max<std::uint32_t>(first.tile_size, 1);
    c.tiles_x = ceil_div(c.virtual_size_px.first, tile);
    c.tiles_y = ceil_div(c.virtual_size_px.second, tile);
    c.mip_count = material_mip_count(c.tiles_x, c.tiles_y, section.max_mip_levels);
    c.fallback_colors = {kAlbedoFallback, kNormalFallback, kMaskFallback};
    for (const auto& layer : layers) {
        // The optional is dereferenced directly, so layers must carry one of the three family
        // names. Families without a layer keep their default fallback, and their mask bit stays
        // clear.
        const std::uint32_t slot = *material_family_slot(layer.family);
        c.family_mask |= 1u << slot;
        c.fallback_colors[slot] = {layer.fallback[0], layer.fallback[1], layer.fallback[2], layer.fallback[3]};
    }
    c.use_feedback = section.use_feedback;
    c.sources_generation = sources_generation;
    c.residency_budget_mb = section.residency_budget_mb;

    const std::uint64_t slot = std::uint64_t{first.tile_size} + 2ull * first.tile_border;
    if (slot > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Error::invalid_argument("terrain VT tile_size + 2*tile_border overflowed u32"));
    // The zero test must come before the modulo. Divisibility leaves no partial slots: an atlas of
    // 4096 takes slots of 256, but slots of 136 would leave 16 texels over.
    if (slot == 0 || slot > section.atlas_size || section.atlas_size % slot != 0)
        return unexpected(Error::invalid_argument("terrain VT atlas_size " + std::to_string(section.atlas_size) +
                                                  " must be divisible by non-zero slot_size " +
                                                  std::to_string(slot)));
    const std::uint64_t per_side = section.atlas_size / slot;
    const std::uint64_t slots = std::min<std::uint64_t>(per_side * per_side, std::numeric_limits<std::uint32_t>::max());
    const std::uint32_t families = static_cast<std::uint32_t>(std::popcount(c.family_mask));
    // Counts at least one family; with the two checks that use it, this keeps capacity_pages from
    // ever being zero.
    const std::uint64_t needed = std::max<std::uint32_t>(1, families);
    if (slots < needed)
        return unexpected(Error::invalid_argument(
            "terrain VT atlas must provide at least one physical slot per enabled family (" + std::to_string(needed) +
            " required, " + std::to_string(slots) + " available)"));
    const float mb = section.residency_budget_mb;
    if (!std::isfinite(mb) || !(mb > 0.0f))
        return unexpected(Error::invalid_argument("terrain VT residency budget must be a positive finite value"));
    const double budget_real = std::floor(static_cast<double>(mb) * 1024.0 * 1024.0);
    // Casting a double beyond the 64-bit range is undefined. Anything from 1.8e19, just under
    // 2^64, is pinned to the maximum instead and then fails the limit test.
    const std::uint64_t budget = budget_real >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(budget_real);
    if (budget > kBudgetLimitBytes)
        return unexpected(Error::budget("terrain VT residency budget " + std::to_string(budget) +
                                        " bytes exceeds the 512 MiB memory limit"));
    // Counts four bytes for each texel of the slot, borders included. prepare_runtime() sets
    // bc_atlas only after this function returns, so compression has no part in the capacity.
    const std::uint64_t page_bytes = 4 * slot * slot;
    if (budget < needed * page_bytes)
        return unexpected(Error::budget(
            "terrain VT residency budget must hold at least one logical tile per enabled family (" +
            std::to_string(needed * page_bytes) + " bytes required)"));
    c.capacity_pages = static_cast<std::uint32_t>(std::min<std::uint64_t>(budget / page_bytes, slots));
    return c;
}

// Adds or replaces one image. The checks come before the map is touched, so a refused call leaves
// the old source and the runtime in place. Replacing needs the same size; to change it, the old
// entry has to be cleared first.
Result<void> TerrainMaterialVT::register_source(std::uint32_t material_index, const std::string& family,
                                                std::span<const std::uint8_t> rgba8, std::uint32_t width,
                                                std::uint32_t height, std::array<float, 4> fallback_color) {
    const std::optional<std::uint32_t> slot = material_family_slot(family);
    if (!slot)
        foundation::util::log::write(foundation::util::log::Level::Warn, "quarvex::terrain::material_vt",
                   "terrain material VT received unsupported family '" + family +
                       "'; storing it for diagnostics but the native runtime will ignore it");
    if (width == 0 || height == 0)
        return unexpected(Error::invalid_argument("virtual_size_px must be > 0 in both dimensions"));
    Result<std::shared_ptr<MemoryPageStore>> store = MemoryPageStore::from_rgba8(rgba8, width, height);
    if (!store) return unexpected(Error::invalid_argument("VT source '" + family + "': " + store.error().message()));
    const SourceKey key{material_index, family};
    if (const auto it = sources.find(key); it != sources.end() && (it->second.width != width || it->second.height != height))
        return unexpected(Error::invalid_argument("Virtual size mismatch: existing " +
                                                  pair_text(it->second.width, it->second.height) + ", new " +
                                                  pair_text(width, height)));
    VTSource source;
    // Must precede the move in the next line, which leaves *store null.
    source.content_hash = (*store)->content_hash();
    source.store = std::move(*store);
    source.width = width;
    source.height = height;
    source.fallback_color = fallback_color;
    // Ids run from 1 to 12 for materials 0 to 3: normal, slot 1, with material 2 gets 1 + 4 + 2 =
    // 7. An unsupported family gets 0.
    source.source_id = slot ? 1 + 4 * *slot + material_index : 0;
    sources[key] = std::move(source);
    // The raised generation and the dropped runtime both make the next prepare_runtime() build
    // anew. last_stats is kept, so get_stats() goes on showing the last copy.
    ++sources_generation;
    runtime.reset();
    return {};
}

// Forgetting the bound path matters as much as dropping the sources: were it kept,
// prepare_runtime() would take the same store for bound and not reopen it. The generation goes up
// rather than back to zero, so it doesn't return to a value already used.
void TerrainMaterialVT::clear_sources() {
    sources.clear();
    runtime.reset();
    ++sources_generation;
    last_stats = MaterialVtStats{};
    bound_store_path.reset();
    residency_schedule.reset();
}

StatsMap TerrainMaterialVT::get_stats() const { return stats_map(runtime ? runtime->stats : last_stats); }

// Stores the pages that page_frame() will request in place of its own collection. The old schedule
// stays unless all entries pass. An empty schedule still counts as set, so such frames request no
// pages at all.
Result<void> TerrainMaterialVT::set_residency_schedule(std::span<const ScheduleEntry> schedule) {
    std::vector<TileKey> keys;
    keys.reserve(schedule.size());
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        const ScheduleEntry& e = schedule[i];
        const std::string head = "terrain VT residency schedule entry " + std::to_string(i) + ": ";
        const std::optional<std::uint32_t> slot = material_family_slot(e.family);
        if (!slot) return unexpected(Error::invalid_argument(head + "unsupported family '" + e.family + "'"));
        if (!has_source(e.material_index, e.family))
            return unexpected(Error::invalid_argument(head + "no source registered for family '" + e.family +
                                                      "' material " + std::to_string(e.material_index)));
        keys.push_back(TileKey{*slot, e.material_index, e.tile_x, e.tile_y, e.mip_level});
    }
    residency_schedule = std::move(keys);
    runtime.reset();
    return {};
}

// Replaces the retained requests with one mip 0 page for each prepared source, then sets the
// runtime's count of not-ready frames. It needs a runtime, so prepare_runtime() has to come first.
Result<void> TerrainMaterialVT::force_feedback_not_ready(std::uint32_t frames) {
    if (!runtime) return unexpected(Error::invalid_argument("material VT runtime is not initialized"));
    if (runtime->prepared_sources.empty())
        return unexpected(Error::invalid_argument("material VT runtime has no source"));
    for (auto& set : runtime->retained_requests) set.clear();
    const std::uint32_t tx = std::max<std::uint32_t>(tiles_at_mip(runtime->tiles_x, 0), 1);
    const std::uint32_t ty = std::max<std::uint32_t>(tiles_at_mip(runtime->tiles_y, 0), 1);
    std::uint32_t i = 0;
    for (const auto& [family_material, source] : runtime->prepared_sources) {  // sorted ascending
        const auto [family, material] = family_material;
        // Walks back from the last tile of the grid, row by row. With tx = 4, i = 0 takes column 3
        // of row ty - 1 and i = 5 takes column 2 of row ty - 2. On small grids the modulo wraps
        // round and tiles repeat.
        const TileKey key{family, material, tx - 1 - (i % tx), ty - 1 - ((i / tx) % ty), 0};
        runtime->retained_requests[family_index(family)].insert(key);
        ++i;
    }
    if (!runtime->has_feedback_buffer)
        return unexpected(Error::unsupported("material VT feedback buffer is disabled"));
    runtime->not_ready_frames.store(frames);
    runtime->stats.feedback_requests = runtime->stats.retained_requests = runtime->retained_request_total();
    last_stats = runtime->stats;
    return {};
}

namespace {
// Orders by family, material, mip, x, then y, so equal sets of pages give equal lists whatever
// order their container yields. The mip ranks ahead of the tile, unlike in the layout of TileKey.
std::vector<TileKey> sorted_as_tuples(std::vector<TileKey> keys) {
    std::sort(keys.begin(), keys.end(), [](const TileKey& a, const TileKey& b) {
        return std::tie(a.family_slot, a.material_index, a.mip_level, a.x, a.y) <
               std::tie(b.family_slot, b.material_index, b.mip_level, b.x, b.y);
    });
    return keys;
}
}  // namespace

std::vector<TileKey> TerrainMaterialVT::retained_requests() const {
    if (!runtime) return {};
    std::vector<TileKey> keys;
    for (const auto& set : runtime->retained_requests) keys.insert(keys.end(), set.begin(), set.end());
    return sorted_as_tuples(std::move(keys));
}

std::vector<TileKey> TerrainMaterialVT::resident_pages() const {
    if (!runtime) return {};
    return sorted_as_tuples(runtime->resident_page_keys());
}

bool TerrainMaterialVT::has_source(std::uint32_t material, std::string_view family) const {
    return sources.count(SourceKey{material, std::string(family)}) != 0;
}

Result<void> TerrainMaterialVT::validate_request(const terrain::params::TerrainParams& params,
                                                 std::uint32_t material_count) const {
    return validate_requested_sources(params.decoded.vt, material_count, params.vt_store.has_value(),
                                      [this](std::uint32_t m, std::string_view f) { return has_source(m, f); });
}

// Opens a store file and makes it the only source, as three families of material 0. Validation
// finishes before sources.clear(), so a store that is refused leaves the earlier sources usable.
Result<void> TerrainMaterialVT::bind_store(const std::string& path) {
    auto store_result = MmapPageStore::open_with_cache(path, kStoreCacheBytes);
    if (!store_result) return unexpected(store_result.error());
    auto store = std::move(*store_result);
    const PageStoreMetadata& meta = store->metadata();
    if (meta.virtual_width > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Error::invalid_data("VT store virtual_width exceeds the renderer's u32 contract"));
    if (meta.virtual_height > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Error::invalid_data("VT store virtual_height exceeds the renderer's u32 contract"));
    if (meta.family_count < 3)
        return unexpected(Error::invalid_data("VT store exposes " + std::to_string(meta.family_count) +
                                              " families; terrain material rendering requires 3"));
    sources.clear();
    const std::array<std::array<float, 4>, 3> fallbacks{kAlbedoFallback, kNormalFallback, kMaskFallback};
    for (std::uint32_t family = 0; family < 3; ++family) {
        VTSource source;
        // The three sources share one store object; only the slot, fallback and id differ. The ids
        // are 1, 5 and 9, the same as register_source() gives for material 0.
        source.store = store;
        source.width = static_cast<std::uint32_t>(meta.virtual_width);
        source.height = static_cast<std::uint32_t>(meta.virtual_height);
        source.fallback_color = fallbacks[family];
        source.content_hash = store->content_hash();
        source.source_id = 1 + 4 * family;
        sources[SourceKey{0, kFamilyNames[family]}] = std::move(source);
    }
    ++sources_generation;
    runtime.reset();
    // Recorded last, after success, so a failed bind is tried again by the next prepare_runtime().
    bound_store_path = path;
    return {};
}

// Builds a runtime without installing it, so on failure the caller still has the old one. The
// sources are keyed by material and family name, the prepared map by family slot and material,
// which gives force_feedback_not_ready() its ascending family order.
Result<std::unique_ptr<TerrainMaterialVTRuntime>> TerrainMaterialVT::build_runtime(const RuntimeConfig& config) const {
    std::map<std::pair<std::uint32_t, std::uint32_t>, PreparedVTSource> prepared;
    for (const auto& [key, source] : sources) {
        const std::optional<std::uint32_t> family = material_family_slot(key.second);
        // Sources of unknown or disabled families, or of materials beyond the count, are passed
        // over and not treated as errors; their size isn't checked either.
        if (!family || (config.family_mask & (1u << *family)) == 0 || key.first >= config.material_count) continue;
        if (source.width != config.virtual_size_px.first || source.height != config.virtual_size_px.second)
            return unexpected(Error::invalid_argument(
                "VT source " + key_text(key.first, key.second) + " virtual size " +
                pair_text(source.width, source.height) + " does not match layer contract " +
                pair_text(config.virtual_size_px.first, config.virtual_size_px.second)));
        Result<std::optional<SharedPageStore>> rebound = source.store->rebind_tile_geometry(config.tile_size,
                                                                                            config.tile_border);
        if (!rebound)
            return unexpected(Error::invalid_argument("VT source " + key_text(key.first, key.second) + ": " +
                                                      rebound.error().message()));
        prepared[{*family, key.first}] =
            PreparedVTSource{*rebound ? **rebound : source.store, source.content_hash, source.source_id};
    }
    auto built_result = TerrainMaterialVTRuntime::create(config);
    if (!built_result) return unexpected(built_result.error());
    auto built = std::move(*built_result);
    built->stats.total_pages = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{total_pages_for(config.virtual_size_px.first, config.virtual_size_px.second, config.tile_size,
                                      config.mip_count)} *
            prepared.size(),
        std::numeric_limits<std::uint32_t>::max()));
    const std::uint64_t a = config.atlas_size;
    // Compressed, the atlas is counted at three bytes a texel, one per family; otherwise at four.
    // For a side of 4096 that is 50331648 against 67108864 bytes.
    built->stats.atlas_device_local_bytes = config.bc_atlas ? 3 * a * a : 4 * a * a;
    built->stats.atlas_uncompressed_equivalent_bytes = config.bc_atlas ? 10 * a * a : 4 * a * a;
    if (config.bc_atlas) {
        built->stats.atlas_device_local_bytes_family = {a * a, a * a, a * a};
        built->stats.atlas_uncompressed_equivalent_bytes_family = {4 * a * a, 2 * a * a, 4 * a * a};
    }
    built->stats.bindless_bc = config.bc_atlas;
    built->stats.source_count = static_cast<std::uint32_t>(prepared.size());
    std::uint32_t min_mip = 0;
    for (const auto& [key, p] : prepared) min_mip = std::max(min_mip, p.store->min_materialized_mip());
    built->stats.store_min_materialized_mip = min_mip;
    built->prepared_sources = std::move(prepared);
    return built;
}

// Brings the runtime in line with this frame's settings. Binding the store comes first, because
// the source check and the generation in the config depend on it. An existing runtime is reused
// when its config matches, which keeps its resident pages from frame to frame.
Result<FrameRuntime> TerrainMaterialVT::prepare_runtime(const terrain::params::TerrainParams& params,
                                                        std::uint32_t material_layer_count, bool bc_atlas) {
    const std::optional<std::string>& store_path = params.vt_store;
    if (store_path && store_path != bound_store_path) QV_TRY(bind_store(*store_path));
    auto layers_result = active_layers(params.decoded.vt);
    if (!layers_result) return unexpected(layers_result.error());
    auto layers = std::move(*layers_result);
    if (layers.empty()) {
        runtime.reset();
        last_stats = MaterialVtStats{};
        return FrameRuntime{false, false};
    }
    const std::uint32_t material_count = frame_material_count(material_layer_count, store_path.has_value());
    QV_TRY(validate_requested_sources(params.decoded.vt, material_count, store_path.has_value(),
                                      [this](std::uint32_t m, std::string_view f) { return has_source(m, f); }));
    auto config_result = derive_runtime_config(params.decoded.vt, layers, material_count, sources_generation);
    if (!config_result) return unexpected(config_result.error());
    auto config = std::move(*config_result);
    config.bc_atlas = bc_atlas;
    // Block compression works on 4 x 4 texels, so slots must start and end on block edges: a slot
    // of 136 is 34 blocks, while one of 130 would split a block.
    if (bc_atlas && (config.atlas_size % 4 != 0 || (config.tile_size + 2 * config.tile_border) % 4 != 0))
        return unexpected(Error::invalid_argument("BC atlas_size and tile_size + 2*tile_border must be multiples of four"));
    FrameRuntime frame{true, false};
    if (!runtime || !runtime_matches(*runtime, config)) {
        auto built_result = build_runtime(config);
        if (!built_result) return unexpected(built_result.error());
        auto built = std::move(*built_result);
        // The old runtime is replaced only here, once building has succeeded.
        runtime = std::move(built);
        last_stats = runtime->stats;
        frame.rebuilt = true;
    }
    // Provenance is captured for frames that write the source-id layer: the
    // draw then reports every page it samples, resident or not.
    runtime->provenance_capture = params.decoded.aov.enabled && params.decoded.aov.source_id;
    MaterialVtStats& s = runtime->stats;
    // Reused and fresh runtimes both pass through here, so counters start each frame at zero while
    // resident and retained pages carry over.
    reset_frame_counters(s);
    s.cache_budget_pages = runtime->capacity_pages;
    s.cache_budget_mb = params.decoded.vt.residency_budget_mb;
    s.source_count = static_cast<std::uint32_t>(runtime->prepared_sources.size());
    s.retained_requests = runtime->retained_request_total();
    return frame;
}

Result<void> TerrainMaterialVT::page_frame(const terrain::params::TerrainParams& params, std::uint32_t width,
                                           std::uint32_t height, const PrefetchSelector& select_prefetch,
                                           AtlasUploader& uploader) {
    // Null means the frame has no compiled residency. That differs from an empty list, which asks
    // for no resident pages at all.
    const std::vector<terrain::frame_compiler::VidovezResidencyRecord>* compiled =
        params.compiled_frame ? &params.compiled_frame->state().residency : nullptr;
    return page_frame_with(compiled, params, width, height, select_prefetch, uploader);
}

// Chooses the requests in a fixed order of precedence: a compiled frame, then a residency
// schedule, then collect_requests(). Only the last uses the view size, feedback setting and
// prefetch selector. prepare_runtime() must have left a runtime in place.
Result<void> TerrainMaterialVT::page_frame_with(const std::vector<terrain::frame_compiler::VidovezResidencyRecord>* compiled,
                                                const terrain::params::TerrainParams& params, std::uint32_t width,
                                                std::uint32_t height, const PrefetchSelector& select_prefetch,
                                                AtlasUploader& uploader) {
    TerrainMaterialVTRuntime& rt = *runtime;
    CollectedRequests collected;
    std::optional<std::unordered_set<TileKey, TileKeyHash>> required;
    if (compiled) {
        // Checks all records before evicting, so a bad one leaves the resident pages as they were.
        auto keys = compiled_requests(rt, *compiled);
        if (!keys) return unexpected(keys.error());
        // Filled before the keys are moved out below. The set drops duplicates and gives quick
        // membership tests, while the vector keeps the order.
        required.emplace(keys->begin(), keys->end());
        // A compiled frame names its whole resident set: what it leaves out
        // goes before anything is uploaded.
        for (const TileKey& key : rt.resident_page_keys()) {
            if (required->count(key) != 0) continue;
            // The cache, the residency record and the page table have to forget the page together.
            // A stale table entry would still read as resident in resident_in_table().
            rt.tile_cache.evict_tile(rt.tile_cache_id(key));
            rt.residency.on_evict(key);
            rt.clear_page_entry(key);
        }
        collected.requests = std::move(*keys);
    } else if (residency_schedule) {
        QV_TRY(validate_schedule(rt, *residency_schedule));
        collected.requests = *residency_schedule;
    } else {
        collected = collect_requests(rt, params, width, height, rt.use_feedback, select_prefetch);
    }
    QV_TRY(page_in_requests(rt, collected.requests, collected.retained_entered, uploader));
    // Only a compiled frame demands an exact resident set; the other two paths evict nothing
    // beforehand, so older pages may remain.
    if (required) QV_TRY(verify_compiled_residency(rt, collected.requests, *required));
    // Refresh first, then copy, so last_stats holds this frame's figures if the runtime is dropped
    // later. A failure above skips both.
    rt.refresh_stats();
    last_stats = rt.stats;
    return {};
}

}  // namespace qv::terrain::material_vt
