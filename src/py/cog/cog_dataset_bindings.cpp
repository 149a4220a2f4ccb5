// CogDataset: one cloud-optimised GeoTIFF of heights (a local path, a
// "file://" URL or an HTTP(S) URL) opened once, with its bounds, IFD
// records, cache statistics and tile reads as NumPy arrays. Every read and
// the opening run with the interpreter lock released, so other Python
// threads go on while a tile is fetched and decoded.
#include <pybind11/numpy.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geo/cog/cog_height_reader.hpp"
#include "geo/http/url_redaction.hpp"
#include "py/cog/cog_dataset.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"
#include "foundation/util/debug_text.hpp"

namespace qv::py::cog {

namespace {

using geo::cog::CogError;
using geo::cog::CogHeightReader;

// Marked noreturn because callers go on to use a result right after the failure branch.
// raise_exception must therefore throw on every path: coming back from here would be undefined
// behaviour.
[[noreturn]] void raise_runtime(const std::string& message) { raise_exception(PyExc_RuntimeError, message); }

// Copies a flat list, row after row, into a new rows by cols array; with 2 rows and 3 columns,
// values[4] lands at [1, 1]. The list must hold exactly rows times cols elements, since the length
// of the copy comes from the list and not from the shape.
template <class T>
pyb::array_t<T> rows_array(const std::vector<T>& values, std::size_t rows, std::size_t cols) {
    pyb::array_t<T> out({static_cast<pyb::ssize_t>(rows), static_cast<pyb::ssize_t>(cols)});
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
    return out;
}

// The constructor behind CogDataset(...). Everything is converted to C++ values while the
// interpreter lock is held, because the opening itself runs without the lock and must not touch a
// Python object.
CogDataset open_dataset(const pyb::object& url, const pyb::object& cache_size_mb, const pyb::object& cache_dir,
                        const pyb::object& cache_budget_mb) {
    CogDataset dataset;
    // A local path or a URL: either way a null character would cut it short
    // where the operating system or the HTTP client reads it.
    dataset.url = text_path_argument(url, "url");
    geo::cog::CogOpenOptions options;
    options.cache_size_mb = u32_argument(cache_size_mb, "cache_size_mb");
    // When the helper yields no path, the default cache_dir of the options stays in place.
    if (auto dir = optional_str_path_argument(cache_dir, "cache_dir")) options.cache_dir = std::move(*dir);
    // Only None falls back to the cache size: with cache_size_mb=256 and no budget, the budget is
    // 256 as well, while an explicit 0 is kept as 0.
    options.cache_budget_mb =
        cache_budget_mb.is_none() ? options.cache_size_mb : u32_argument(cache_budget_mb, "cache_budget_mb");
    // Declared outside the block so that the result outlives it; the optional lets it start empty
    // and be filled while the lock is released.
    std::optional<geo::cog::CogResult<std::shared_ptr<CogHeightReader>>> opened;
    {
        // The block ends right after the opening, which takes the lock back before the code below
        // raises a Python exception or returns to pybind11.
        ReleasedGil unlocked;
        opened.emplace(CogHeightReader::open(dataset.url, options));
    }
    if (!*opened) {
        // A signed URL's query or a password must not end up in logs.
        raise_runtime("Failed to open COG " + foundation::util::debug_quote(geo::http::redact_url(dataset.url)) + ": " +
                      opened->error().structured());
    }
    // The other methods dereference the reader without a test, so a dataset may be handed to
    // Python only after this assignment.
    dataset.reader = std::move(*opened).value();
    return dataset;
}

// The tile figures come from one call, while the byte and disk cache figures are loaded one by
// one. With reads running in other threads, the numbers may belong to slightly different moments.
pyb::dict stats_of(const CogDataset& dataset) {
    const geo::cog::TileCacheStats tiles = dataset.reader->tile_cache().stats();
    const geo::cog::RangeReader& bytes = dataset.reader->range_reader();
    const auto lookups = tiles.hits + tiles.misses;
    pyb::dict out;
    // Counts and sizes are given as Python floats, which are exact for whole numbers up to 2 to
    // the power 53.
    out["cache_hits"] = static_cast<double>(tiles.hits);
    out["cache_misses"] = static_cast<double>(tiles.misses);
    out["cache_evictions"] = static_cast<double>(tiles.evictions);
    out["memory_used_bytes"] = static_cast<double>(tiles.used_bytes);
    out["memory_budget_bytes"] = static_cast<double>(tiles.budget_bytes);
    out["byte_cache_used_bytes"] = static_cast<double>(bytes.stats().byte_cache_used_bytes.load());
    out["byte_cache_budget_bytes"] = static_cast<double>(bytes.byte_cache_budget());
    out["disk_cache_used_bytes"] = static_cast<double>(bytes.stats().disk_cache_used_bytes.load());
    out["disk_cache_budget_bytes"] = static_cast<double>(bytes.disk_cache_budget());
    // Before the first lookup the rate is 0.0, which avoids dividing zero by zero. With 3 hits and
    // 1 miss it is 3 / 4 * 100 = 75.0.
    out["hit_rate_percent"] = lookups == 0 ? 0.0 : static_cast<double>(tiles.hits) / static_cast<double>(lookups) * 100.0;
    return out;
}

// The level is an index into the file's list of IFDs, with 0 as the full-resolution image.
pyb::dict ifd_info_of(const CogDataset& dataset, const pyb::object& level_arg) {
    const std::uint32_t level = u32_argument(level_arg, "level");
    const auto& ifds = dataset.reader->header().ifds;
    // The level is unsigned, so one comparison covers the whole range, and an empty list refuses
    // even level 0. Python sees a RuntimeError here, not an IndexError.
    if (level >= ifds.size()) raise_runtime("IFD level " + std::to_string(level) + " not found");
    const geo::cog::IfdEntry& ifd = ifds[level];
    pyb::dict out;
    out["width"] = ifd.width;
    out["height"] = ifd.height;
    out["tile_width"] = ifd.tile_width;
    out["tile_height"] = ifd.tile_height;
    out["tiles_across"] = ifd.tiles_across;
    out["tiles_down"] = ifd.tiles_down;
    out["bits_per_sample"] = ifd.bits_per_sample;
    out["compression"] = ifd.compression;
    out["tile_count"] = ifd.tile_count();
    return out;
}

// Reads one tile as the file stores it, by its own column, row and level; the covered reads below
// use a separate tile scheme and sizes chosen by the caller.
pyb::array read_tile(const CogDataset& dataset, const pyb::object& x_arg, const pyb::object& y_arg,
                     const pyb::object& lod_arg) {
    const std::uint32_t x = u32_argument(x_arg, "x");
    const std::uint32_t y = u32_argument(y_arg, "y");
    const std::uint32_t lod = u32_argument(lod_arg, "lod");
    std::optional<geo::cog::CogResult<std::vector<float>>> read;
    {
        // Other Python threads may call into the same reader while the lock is released, so
        // whatever is used in this block has to allow concurrent calls.
        ReleasedGil unlocked;
        read.emplace(dataset.reader->read_tile(x, y, lod));
    }
    // This test comes first because the code below dereferences the result and looks up the
    // level's record without checking either; both rely on the read having succeeded.
    if (!*read) raise_runtime("Failed to read tile: " + read->error().structured());
    // The shape comes from the same record the read used.
    const geo::cog::IfdEntry& ifd = *dataset.reader->ifd_for_lod(lod).value();
    // One factor is widened before the multiplication: a tile of 65536 by 65536 has 4294967296
    // samples, which would wrap to 0 in 32 bits.
    const std::uint64_t expected = std::uint64_t{ifd.tile_width} * ifd.tile_height;
    // This is the check rows_array depends on. It also means a tile at the edge of the image has
    // to come back at full tile size, since a shorter one is refused.
    if ((*read)->size() != expected) {
        raise_runtime("Unexpected tile size: got " + std::to_string((*read)->size()) + ", expected " +
                      std::to_string(expected));
    }
    // Height goes first, so the result is indexed as [row, column], that is [y, x].
    return rows_array(**read, ifd.tile_height, ifd.tile_width);
}

// The converted arguments shared by the two covered reads, which keeps their conversion and its
// order the same.
struct HeightTileArgs {
    geo::height_tiles::TileId tile;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Runs with the lock held, ahead of covered_read, because the conversions use Python objects.
HeightTileArgs height_tile_args(const pyb::object& lod, const pyb::object& x, const pyb::object& y,
                                const pyb::object& width, const pyb::object& height) {
    HeightTileArgs args;
    args.tile.lod = u32_argument(lod, "lod");
    args.tile.x = u32_argument(x, "x");
    args.tile.y = u32_argument(y, "y");
    args.width = u32_argument(width, "width");
    args.height = u32_argument(height, "height");
    return args;
}

// The result is built before the local that released the lock is destroyed, and the lock is held
// again once the caller has the result. Callers can therefore raise or build arrays straight away.
geo::cog::CogResult<geo::height_tiles::HeightRead> covered_read(const CogDataset& dataset, const HeightTileArgs& args) {
    ReleasedGil unlocked;
    return dataset.reader->read_height_tile_covered(args.tile, args.width, args.height);
}

const char* const kReadTileDoc =
    "read_tile($self, x, y, lod=0)\n--\n\nRead a single tile at specified coordinates and LOD.\n\nArgs:\n"
    "    x: Tile X coordinate\n    y: Tile Y coordinate  \n    lod: Level of detail (0 = full resolution)\n\n"
    "Returns:\n    2D numpy array of float32 heights";

// Registered once and kept in the static; later calls return the same class whatever module they
// pass.
pyb::object cog_dataset_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<CogDataset> cls(m, "CogDataset", pyb::is_final(),
                                    "CogDataset(url, cache_size_mb=256, cache_dir=None, cache_budget_mb=None)\n--\n\n"
                                    "Python wrapper for COG dataset.");
        cls.def(pyb::init(&open_dataset), pyb::arg("url"), pyb::arg("cache_size_mb") = 256,
                pyb::arg("cache_dir") = pyb::none(), pyb::arg("cache_budget_mb") = pyb::none(),
                "__init__(self, url, cache_size_mb=256, cache_dir=None, cache_budget_mb=None)\n--\n\n");
        cls.def_property_readonly("url", [](const CogDataset& d) { return d.url; }, "Get the URL of this dataset.");
        cls.def_property_readonly(
            "bounds",
            [](const CogDataset& d) {
                const auto& b = d.reader->bounds();
                return pyb::make_tuple(b[0], b[1], b[2], b[3]);
            },
            "Get geographic bounds (minx, miny, maxx, maxy).");
        // This counts all IFDs, the full-resolution one included, so a file without reduced levels
        // reports 1. The levels ifd_info accepts run from 0 to this count minus one.
        cls.def_property_readonly(
            "overview_count", [](const CogDataset& d) { return d.reader->header().ifds.size(); },
            "Get number of overview levels.");
        // Callers that assemble heights from read_tile must leave the fill
        // value out themselves; covered reads already do.
        cls.def_property_readonly(
            "nodata",
            [](const CogDataset& d) -> pyb::object {
                const auto& ifds = d.reader->header().ifds;
                // The second test asks whether a value is present, not whether it is non-zero, so
                // a no-data value of 0 is reported as 0.0 and not as None.
                if (ifds.empty() || !ifds.front().nodata) return pyb::none();
                return pyb::float_(*ifds.front().nodata);
            },
            "The no-data value of the full-resolution image (TIFF tag 42113) as a float, NaN included; "
            "None when the file has none.");
        cls.def("stats", &stats_of, "stats($self)\n--\n\nGet cache statistics.");
        cls.def("ifd_info", &ifd_info_of, pyb::arg("level") = 0,
                "ifd_info($self, level=0)\n--\n\nGet information about a specific IFD/overview level.");
        cls.def("read_tile", &read_tile, pyb::arg("x"), pyb::arg("y"), pyb::arg("lod") = 0, kReadTileDoc);
        cls.def(
            "read_height_tile",
            [](const CogDataset& d, const pyb::object& lod, const pyb::object& x, const pyb::object& y,
               const pyb::object& width, const pyb::object& height) {
                const HeightTileArgs args = height_tile_args(lod, x, y, width, height);
                auto read = covered_read(d, args);
                if (!read) raise_runtime("Failed to read COG height window: " + read.error().structured());
                // Only the heights are returned and the coverage from the same read is dropped. A
                // caller that wants both makes two calls, each of which goes to the reader.
                return rows_array(read->heights, args.height, args.width);
            },
            pyb::arg("lod"), pyb::arg("x"), pyb::arg("y"), pyb::arg("width"), pyb::arg("height"),
            "read_height_tile($self, lod, x, y, width, height)\n--\n\nRead one normalized RIDEV quadtree tile "
            "through the production COG\nwindow/overview path.");
        cls.def(
            "read_height_tile_coverage",
            [](const CogDataset& d, const pyb::object& lod, const pyb::object& x, const pyb::object& y,
               const pyb::object& width, const pyb::object& height) {
                const HeightTileArgs args = height_tile_args(lod, x, y, width, height);
                auto read = covered_read(d, args);
                if (!read) raise_runtime("Failed to read COG coverage window: " + read.error().structured());
                // The element type follows the coverage list. The shape matches read_height_tile
                // for the same arguments, so the two arrays line up sample by sample.
                return rows_array(read->coverage, args.height, args.width);
            },
            pyb::arg("lod"), pyb::arg("x"), pyb::arg("y"), pyb::arg("width"), pyb::arg("height"),
            "read_height_tile_coverage($self, lod, x, y, width, height)\n--\n\nRead the coverage plane paired with "
            "`read_height_tile`. A value of 255\nmeans the sample comes from the COG; zero means the renderer must "
            "keep\nthe overview fallback at that sample.");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void contribute_cog_dataset(BindingCatalog& catalog) { catalog.add_class("CogDataset", &cog_dataset_type); }

}  // namespace qv::py::cog
