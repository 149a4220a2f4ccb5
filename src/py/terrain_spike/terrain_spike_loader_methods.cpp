// TerrainSpike's background tile loaders: height tiles and colour tiles read
// from templated image files over the tiling's root tile.
#include <memory>
#include <optional>
#include <string>

#include "geo/height_tiles/file_height_reader.hpp"
#include "geo/height_tiles/file_overlay_reader.hpp"
#include "py/arguments.hpp"
#include "py/call_borrow.hpp"
#include "py/exceptions.hpp"
#include "py/terrain_spike/terrain_spike_methods.hpp"

namespace qv::py::terrain_spike {

namespace pyb = pybind11;

namespace {

using qv::terrain::height_streaming::CoalescePolicy;
using qv::terrain::spike::SpikeRenderer;

// 0 (and None) mean "the least that works": one.
std::uint64_t at_least_one(const pyb::object& value, const char* name, std::uint64_t fallback) {
    const std::uint64_t given = value.is_none() ? fallback : u64_argument(value, name);
    return given == 0 ? 1 : given;
}

struct LoaderArguments {
    std::uint32_t tile_resolution;
    std::uint64_t max_in_flight;
    std::uint64_t pool_size;
    std::optional<std::string> path_template;
    std::string policy_text;
};

LoaderArguments loader_arguments(const pyb::object& tile_resolution, const pyb::object& max_in_flight,
                                 const pyb::object& pool_size, const pyb::object& path_template,
                                 const pyb::object& coalesce_policy) {
    LoaderArguments a;
    const std::uint32_t resolution = tile_resolution.is_none() ? 64u : u32_argument(tile_resolution, "tile_resolution");
    a.tile_resolution = resolution == 0 ? 1u : resolution;
    a.max_in_flight = at_least_one(max_in_flight, "max_in_flight", 32);
    a.pool_size = at_least_one(pool_size, "pool_size", 4);
    a.path_template = optional_str_path_argument(path_template, "template");
    a.policy_text = coalesce_policy.is_none() ? std::string("coarse") : text_argument(coalesce_policy, "coalesce_policy");
    return a;
}

// The checks every enable makes, in order; returns the root the loader reads over.
// The tile side is checked after them, against the device, the mosaic and
// the host budget: a refused side is the caller's value (ValueError), found
// before a worker reads and resamples a tile to it.
struct LoaderRoot {
    geo::height_tiles::WorldBounds bounds;
    float tile_width;
    float tile_height;
    CoalescePolicy policy;
};

LoaderRoot checked_root(SpikeRenderer& r, const LoaderArguments& a, const char* template_message) {
    if (!r.tiling()) raise_runtime_text("Tiling system not enabled. Call enable_tiling() first.");
    CoalescePolicy policy = CoalescePolicy::Coarse;
    if (a.policy_text == "fine") {
        policy = CoalescePolicy::Fine;
    } else if (a.policy_text != "coarse") {
        raise_runtime_text("Invalid coalesce_policy '" + a.policy_text + "'. Expected 'coarse' or 'fine'");
    }
    if (!a.path_template) raise_runtime_text(template_message);
    const geo::height_tiles::WorldBounds& bounds = r.tiling()->bounds();
    return {bounds, bounds.max_x - bounds.min_x, bounds.max_y - bounds.min_y, policy};
}

void enable_async_loader(SpikeRenderer& r, const pyb::object& tile_resolution, const pyb::object& max_in_flight,
                         const pyb::object& pool_size, const pyb::object& path_template, const pyb::object& scale,
                         const pyb::object& offset, const pyb::object& coalesce_policy) {
    const LoaderArguments a = loader_arguments(tile_resolution, max_in_flight, pool_size, path_template, coalesce_policy);
    const float height_scale = scale.is_none() ? 1.0f : float_argument(scale, "scale");
    const float height_offset = offset.is_none() ? 0.0f : float_argument(offset, "offset");
    const LoaderRoot root = checked_root(r, a, "template is required; synthetic height I/O is test-only");
    unwrap(r.check_loader_tiles(SpikeRenderer::LoaderKind::Height, a.tile_resolution, a.max_in_flight, a.pool_size),
           ErrorText::Bare);
    auto reader = std::make_shared<geo::height_tiles::FileHeightReader>(*a.path_template, height_scale, height_offset);
    auto loader = qv::terrain::height_streaming::AsyncTileLoader::new_with_reader(root.bounds, a.tile_resolution, a.max_in_flight,
                                                                     a.pool_size, std::move(reader), root.tile_width,
                                                                     root.tile_height, root.policy);
    if (!loader) raise_as(PyExc_RuntimeError, loader.error(), ErrorText::Bare);
    r.height_loader().reset();
    r.height_loader().emplace(std::move(*loader));
}

void enable_async_overlay_loader(SpikeRenderer& r, const pyb::object& tile_resolution, const pyb::object& max_in_flight,
                                 const pyb::object& pool_size, const pyb::object& path_template,
                                 const pyb::object& coalesce_policy) {
    const LoaderArguments a = loader_arguments(tile_resolution, max_in_flight, pool_size, path_template, coalesce_policy);
    const LoaderRoot root = checked_root(r, a, "template is required; synthetic overlay I/O is test-only");
    unwrap(r.check_loader_tiles(SpikeRenderer::LoaderKind::Overlay, a.tile_resolution, a.max_in_flight, a.pool_size),
           ErrorText::Bare);
    auto reader = std::make_shared<geo::height_tiles::FileOverlayReader>(*a.path_template);
    // The shared loader caps its workers at 16 and bounds its queues, as the
    // height loader does: a large pool size must not start a thread each.
    auto loader = qv::terrain::height_streaming::AsyncOverlayLoader::new_with_reader(
        root.bounds, a.tile_resolution, a.max_in_flight, a.pool_size, std::move(reader), root.tile_width,
        root.tile_height, root.policy);
    if (!loader) raise_as(PyExc_RuntimeError, loader.error(), ErrorText::Bare);
    r.overlay_loader().reset();
    r.overlay_loader().emplace(std::move(*loader));
}

pyb::tuple stats_tuple(const std::optional<qv::terrain::height_streaming::LoaderStats>& stats) {
    if (!stats) return pyb::make_tuple(0, 0, 0);
    return pyb::make_tuple(stats->pending, stats->capacity, stats->workers);
}

// (requested, queued, coalesced, cancelled, rejected, completed): refusals by
// the duplicate, capacity and policy rules are the coalesced ones, a full
// queue the rejected ones.
pyb::tuple counters_tuple(const std::optional<qv::terrain::height_streaming::RequestCounts>& c) {
    if (!c) return pyb::make_tuple(0, 0, 0, 0, 0, 0);
    return pyb::make_tuple(c->submitted, c->queued, c->rejected, c->cancelled, c->dropped, c->completed);
}

template <class Loader>
std::optional<qv::terrain::height_streaming::LoaderStats> stats_of(const std::optional<Loader>& loader) {
    return loader ? std::optional(loader->stats()) : std::nullopt;
}
template <class Loader>
std::optional<qv::terrain::height_streaming::RequestCounts> counts_of(const std::optional<Loader>& loader) {
    return loader ? std::optional(loader->counts()) : std::nullopt;
}

}  // namespace

void add_terrain_spike_loader_methods(TerrainSpikeClass& cls) {
    cls.def("enable_async_loader", borrowed(&enable_async_loader), pyb::arg("tile_resolution") = pyb::none(),
            pyb::arg("max_in_flight") = pyb::none(), pyb::arg("pool_size") = pyb::none(),
            pyb::arg("template") = pyb::none(), pyb::arg("scale") = pyb::none(), pyb::arg("offset") = pyb::none(),
            pyb::arg("coalesce_policy") = pyb::none(),
            "enable_async_loader($self, tile_resolution=64, max_in_flight=32, pool_size=4, template=None, "
            "scale=None, offset=None, coalesce_policy='coarse')\n--\n\n");
    cls.def("enable_async_overlay_loader", borrowed(&enable_async_overlay_loader), pyb::arg("tile_resolution") = pyb::none(),
            pyb::arg("max_in_flight") = pyb::none(), pyb::arg("pool_size") = pyb::none(),
            pyb::arg("template") = pyb::none(), pyb::arg("coalesce_policy") = pyb::none(),
            "enable_async_overlay_loader($self, tile_resolution=64, max_in_flight=32, pool_size=4, template=None, "
            "coalesce_policy='coarse')\n--\n\n");
    cls.def("debug_async_loader_stats",
            borrowed(+[](const SpikeRenderer& r) { return stats_tuple(stats_of(r.height_loader())); }),
            "debug_async_loader_stats($self)\n--\n\n");
    cls.def("debug_async_loader_counters",
            borrowed(+[](const SpikeRenderer& r) { return counters_tuple(counts_of(r.height_loader())); }),
            "debug_async_loader_counters($self)\n--\n\n");
    cls.def("debug_async_overlay_loader_stats",
            borrowed(+[](const SpikeRenderer& r) { return stats_tuple(stats_of(r.overlay_loader())); }),
            "debug_async_overlay_loader_stats($self)\n--\n\n");
    cls.def("debug_async_overlay_loader_counters",
            borrowed(+[](const SpikeRenderer& r) { return counters_tuple(counts_of(r.overlay_loader())); }),
            "debug_async_overlay_loader_counters($self)\n--\n\n");
    cls.def("debug_async_overlay_loader_answers_waiting",
            borrowed(+[](const SpikeRenderer& r) -> std::uint64_t {
                return r.overlay_loader() ? r.overlay_loader()->answers_waiting() : 0;
            }),
            "debug_async_overlay_loader_answers_waiting($self)\n--\n\n");
}

}  // namespace qv::py::terrain_spike
