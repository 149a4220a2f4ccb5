/*
 * Opens a GeoTIFF from a path or URL and resamples its heights onto longitude/latitude tile grids.
 * Opening reads the header, picks the first georeferenced image and walks its perimeter for the
 * bounds that later reads clip against. A height tile read maps its footprint to pixels, chooses
 * the coarsest adequate level, then blends four samples per output point. Samples come from
 * decoded tiles, which pass through a shared cache and are fetched, decompressed and decoded on a
 * miss. The result variants at the end reuse that path and only change the error type.
 */
#include "geo/cog/cog_height_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "geo/cog/sample_decoding.hpp"
#include "geo/cog/tile_decompression.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/height_tiles/planetary_tiles.hpp"

namespace qv::geo::cog {

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint16_t kHeightCodecCompression = 65003;
// Points per edge of a footprint or perimeter walk (33 along each edge).
constexpr int kEdgeSteps = 32;
// Samples at or beyond this magnitude are fill values, not heights.
constexpr float kMaxValidHeight = 1'000'000.0f;
// Tiles a covered read keeps decoded beside the shared cache before it
// starts afresh: bounds its memory however large the footprint is.
constexpr std::size_t kLocalTileLimit = 64;

bool is_local_source(const std::string& source) {
    return source.rfind("file://", 0) == 0 || source.find("://") == std::string::npos;
}

std::filesystem::path local_path_of(const std::string& source) {
    return source.rfind("file://", 0) == 0 ? std::filesystem::path(source.substr(7)) : std::filesystem::path(source);
}

// Pixel (column, row) of the georeferenced image to map coordinates.
CogResult<std::pair<double, double>> pixel_to_model(const GeoReference& geo, double col, double row) {
    // A full transformation wins over scale and tiepoint when both are present. The matrix is
    // row-major with four columns, so the translations sit at 3 and 7; the height terms are left
    // out.
    if (geo.model_transformation) {
        const auto& m = *geo.model_transformation;
        return std::pair{m[0] * col + m[1] * row + m[3], m[4] * col + m[5] * row + m[7]};
    }
    if (geo.model_pixel_scale && geo.model_tiepoint) {
        const auto& s = *geo.model_pixel_scale;
        const auto& t = *geo.model_tiepoint;
        // Rows run downwards while map y runs upwards, hence the minus. With a tiepoint tying
        // pixel (0, 0) to (100, 50) and a scale of 0.5, pixel (10, 4) lands on (105, 48).
        return std::pair{t[3] + (col - t[0]) * s[0], t[4] - (row - t[1]) * s[1]};
    }
    return fail(CogError::invalid_ifd("GeoTIFF requires ModelTransformation or ModelPixelScale+ModelTiepoint"));
}

// Walks the image's perimeter and returns its extent in longitude and
// latitude.
CogResult<std::array<double, 4>> perimeter_bounds(const IfdEntry& image, const SourceCrs& crs) {
    // The caller must pass an image that has a georeference; open does so by searching for one.
    const GeoReference& geo = *image.geo_reference;
    const double w = image.width;
    const double h = image.height;
    // Minima start at plus infinity and maxima at minus infinity, so the first point sets all
    // four. The order is west, south, east, north.
    std::array<double, 4> bounds{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (int i = 0; i <= kEdgeSteps; ++i) {
        const double t = static_cast<double>(i) / kEdgeSteps;
        // One point on each of the top, bottom, left and right edges. The far edges are at w and
        // h, not w - 1 and h - 1, so the extent takes in the whole of the last pixels.
        const std::array<std::pair<double, double>, 4> points{{{t * w, 0.0}, {t * w, h}, {0.0, t * h}, {w, t * h}}};
        for (const auto& [col, row] : points) {
            auto model = pixel_to_model(geo, col, row);
            if (!model) return fail(std::move(model).error());
            // Checked before the minima and maxima, because std::min and std::max as called below
            // would silently drop a NaN and leave bounds that look valid.
            if (!std::isfinite(model->first) || !std::isfinite(model->second)) {
                return fail(CogError::invalid_ifd("GeoTIFF transform produced non-finite coordinates"));
            }
            const auto [lon, lat] = crs.to_lonlat(model->first, model->second);
            if (!std::isfinite(lon) || !std::isfinite(lat) || std::abs(lat) > 90.0) {
                return fail(CogError::invalid_ifd("COG georeference produced invalid planetary longitude/latitude"));
            }
            bounds[0] = std::min(bounds[0], lon);
            bounds[1] = std::min(bounds[1], lat);
            bounds[2] = std::max(bounds[2], lon);
            bounds[3] = std::max(bounds[3], lat);
        }
    }
    return bounds;
}

// Zero heights with zero coverage, row by row: the answer for a tile that misses the image, and
// the starting state of a normal read. One factor is widened first so that the product is not
// computed in 32 bits.
height_tiles::HeightRead empty_read(std::uint32_t width, std::uint32_t height) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    return {std::vector<float>(n, 0.0f), std::vector<std::uint8_t>(n, 0)};
}

// The level of the chain that just resolves `need` samples over a footprint
// of `span` full-resolution pixels: the smallest that does, else the
// widest.
const IfdEntry& choose_level(const std::vector<IfdEntry>& ifds, double full_w, double full_h, double span_x,
                             double span_y, double need_x, double need_y) {
    const IfdEntry* best = nullptr;
    for (const IfdEntry& level : ifds) {
        // Scales the footprint to this level's pixels. With a 4096-pixel full width, a span of
        // 1024 and a need of 256, a level 1024 wide gives exactly 256 and resolves, while one 512
        // wide gives 128 and does not.
        const bool resolves = level.width * span_x / full_w >= need_x && level.height * span_y / full_h >= need_y;
        if (!resolves) continue;
        const std::uint64_t area = std::uint64_t{level.width} * level.height;
        // The strict comparison keeps the earlier level when two have the same area.
        if (!best || area < std::uint64_t{best->width} * best->height) best = &level;
    }
    if (best) return *best;
    // No level is fine enough, so the request is finer than the data and the result is
    // interpolated from the widest level; among equal widths the last one is taken.
    const IfdEntry* widest = &ifds.front();
    for (const IfdEntry& level : ifds) {
        if (level.width >= widest->width) widest = &level;
    }
    return *widest;
}

// `nodata` is the key of the float samples (gis::raster_values::nodata_key).
bool valid_sample(float s, const std::optional<double>& nodata) {
    // The finite test also turns away the NaN that sample_at returns for an offset beyond a tile's
    // data.
    if (!std::isfinite(s) || std::abs(s) >= kMaxValidHeight) return false;
    return !(nodata && static_cast<double>(s) == *nodata);
}

}  // namespace

// The arguments must already agree: georeferenced indexes header.ifds, and that entry must have a
// georeference. Covered reads use both without checking, and open establishes them before
// constructing.
CogHeightReader::CogHeightReader(std::shared_ptr<RangeReader> range_reader, CogHeader header,
                                 std::size_t georeferenced, SourceCrs crs, std::array<double, 4> bounds,
                                 std::uint64_t tile_cache_budget)
    : range_reader_(std::move(range_reader)),
      header_(std::move(header)),
      georeferenced_(georeferenced),
      crs_(crs),
      bounds_(bounds),
      tile_cache_(std::make_shared<CogTileCache>(tile_cache_budget)) {}

// Each stage needs the one before it: the byte reader, the header, the georeferenced image, its
// coordinate system, and lastly the bounds. A failure at any stage returns its error and no reader
// is built.
CogResult<std::shared_ptr<CogHeightReader>> CogHeightReader::open(const std::string& source,
                                                                  const CogOpenOptions& options) {
    RangeCacheOptions caches;
    // This one option sets both the in-memory and the disk budget for raw bytes. Decoded tiles
    // have a separate budget, from cache_size_mb at the end of this method.
    caches.byte_cache_budget = std::uint64_t{options.cache_budget_mb} * kMiB;
    caches.disk_budget = caches.byte_cache_budget;
    caches.cache_dir = options.cache_dir;
    auto range_reader = is_local_source(source) ? RangeReader::open_local(local_path_of(source), caches)
                                                : RangeReader::open_http(source, caches);
    if (!range_reader) return fail(std::move(range_reader).error());

    auto header = parse_cog_header(**range_reader);
    if (!header) return fail(std::move(header).error());
    if (header->ifds.empty()) return fail(CogError::invalid_ifd("COG contains no image file directories"));
    const auto georeferenced = std::find_if(header->ifds.begin(), header->ifds.end(),
                                            [](const IfdEntry& ifd) { return ifd.geo_reference.has_value(); });
    if (georeferenced == header->ifds.end()) {
        return fail(CogError::invalid_ifd("COG lacks required GeoTIFF transform/CRS metadata"));
    }
    auto crs = SourceCrs::from_epsg(georeferenced->geo_reference->epsg_code);
    if (!crs) return fail(CogError::invalid_ifd("unsupported COG CRS: " + crs.error()));
    // The perimeter is walked in the pixels of the image whose georeference
    // places it: an overview's size with the full image's transform would
    // describe a different footprint.
    auto bounds = perimeter_bounds(*georeferenced, *crs);
    if (!bounds) return fail(std::move(bounds).error());
    // The position is taken before the header is moved into the reader, which stores an index into
    // its own copy instead of an iterator into this local one.
    const std::size_t index = static_cast<std::size_t>(georeferenced - header->ifds.begin());
    return std::shared_ptr<CogHeightReader>(new CogHeightReader(std::move(range_reader).value(),
                                                                std::move(header).value(), index, *crs, *bounds,
                                                                std::uint64_t{options.cache_size_mb} * kMiB));
}

// The lod is a position in the header's list of images. The pointer refers into this reader's
// header and must not outlive the reader.
CogResult<const IfdEntry*> CogHeightReader::ifd_for_lod(std::uint32_t lod) const {
    if (lod >= header_.ifds.size()) {
        return fail(CogError::invalid_ifd("IFD level " + std::to_string(lod) + " not found"));
    }
    return &header_.ifds[lod];
}

// Reads one tile from the source without looking in the decoded cache, then stores it there. Grid,
// format and size checks come before any table or tile bytes are requested, so a malformed image
// fails early. The reported_lod only appears in errors; the cache key uses the image's own level.
CogResult<std::vector<float>> CogHeightReader::fetch_tile(const IfdEntry& ifd, std::uint32_t x, std::uint32_t y,
                                                          std::uint32_t reported_lod) const {
    if (x >= ifd.tiles_across || y >= ifd.tiles_down) return fail(CogError::tile_not_found(x, y, reported_lod));
    // Tiles are numbered row by row: with 4 across, tile (3, 2) has index 3 + 2 * 4 = 11.
    const std::uint64_t index = std::uint64_t{x} + std::uint64_t{y} * ifd.tiles_across;
    // The offset and byte count tables have their own lengths, which may be shorter than the grid
    // implies, so the index is checked against both.
    if (index >= ifd.tile_offsets.entries || index >= ifd.tile_byte_counts.entries) {
        return fail(CogError::tile_not_found(x, y, reported_lod));
    }
    // The height codec writes float32 heights of its own, in its own order.
    const bool height_codec = ifd.compression == kHeightCodecCompression;
    if (height_codec && (ifd.bits_per_sample != 32 || ifd.sample_format != 3)) {
        return fail(CogError::invalid_ifd("QVXZ TIFF tiles require 32-bit floating-point sample metadata"));
    }
    auto bytes_per_sample = sample_bytes(ifd.bits_per_sample, ifd.sample_format);
    if (!bytes_per_sample) return fail(std::move(bytes_per_sample).error());
    const std::uint64_t samples = std::uint64_t{ifd.tile_width} * ifd.tile_height;  // < 2^64
    // Both the decompressed samples and the float heights made from them
    // (four bytes each, however narrow the stored samples) stay in bounds.
    const std::uint64_t decoded_sample_bytes = std::max<std::uint64_t>(*bytes_per_sample, sizeof(float));
    // Dividing the limit instead of multiplying the samples avoids overflow for huge tile sizes.
    // An 8-bit tile is counted at four bytes per sample, since its heights become floats.
    if (samples > kMaxDecodedTileBytes / decoded_sample_bytes) {
        return fail(CogError::invalid_ifd("tile " + std::to_string(ifd.tile_width) + "x" +
                                          std::to_string(ifd.tile_height) + " of " +
                                          std::to_string(ifd.bits_per_sample) + "-bit samples exceeds the " +
                                          std::to_string(kMaxDecodedTileBytes) + "-byte decode limit"));
    }
    // A strip image stores its last strip with only the rows the image has
    // left; every other tile is stored whole.
    std::uint32_t stored_rows = ifd.tile_height;
    const std::uint64_t top = std::uint64_t{y} * ifd.tile_height;
    // A tile as wide as the image is treated as a strip. For an image 100 rows high with 64-row
    // strips, strip 1 starts at row 64 and stores 36 rows. The test on top keeps the subtraction
    // from wrapping.
    if (ifd.tile_width == ifd.width && top < ifd.height) {
        stored_rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(stored_rows, ifd.height - top));
    }
    const std::uint64_t tile_bytes = std::uint64_t{ifd.tile_width} * stored_rows * *bytes_per_sample;
    auto offset = read_tile_table_value(*range_reader_, ifd.tile_offsets, index, header_.big_endian);
    if (!offset) return fail(std::move(offset).error());
    auto byte_count = read_tile_table_value(*range_reader_, ifd.tile_byte_counts, index, header_.big_endian);
    if (!byte_count) return fail(std::move(byte_count).error());
    std::uint64_t stored = *byte_count;
    // LZW can grow data by half at worst and deflate by a little: a stored
    // tile far larger than its decoded size is not a tile of this image.
    if (ifd.compression == 1) {
        // Uncompressed data needs exactly tile_bytes, so a larger recorded count is cut down
        // before the read instead of being refused.
        stored = std::min(stored, tile_bytes);
    } else if (stored > 2 * tile_bytes + 1024) {
        // For a 256x256 tile of 4-byte samples, tile_bytes is 262,144 and anything above 525,312
        // stored bytes is refused before it is read. The extra 1024 leaves room for overhead on
        // very small tiles.
        return fail(CogError::invalid_ifd("tile (" + std::to_string(x) + ", " + std::to_string(y) + ") stores " +
                                          std::to_string(stored) + " bytes, more than a " +
                                          std::to_string(tile_bytes) + "-byte tile can need"));
    }
    auto raw = range_reader_->read_range(*offset, stored);
    if (!raw) return fail(std::move(raw).error());
    auto decompressed = decompress_tile(*raw, ifd.compression, {ifd.tile_width, stored_rows, *bytes_per_sample});
    if (!decompressed) return fail(std::move(decompressed).error());
    // A predictor belongs to a compression scheme: samples stored without
    // compression are read as stored, whatever a Predictor tag says. The
    // height codec undoes its own.
    const bool predicted = ifd.compression != 1 && !height_codec;
    // The layout describes the decompressed bytes, so it uses stored_rows, not the full tile
    // height. Predictor 1 means none. The file's byte order does not apply to the height codec's
    // output.
    SampleLayout layout{ifd.bits_per_sample, ifd.sample_format, ifd.tile_width, stored_rows,
                        predicted ? ifd.predictor : std::uint16_t{1}, height_codec ? false : header_.big_endian};
    auto heights = decode_heights(*decompressed, layout);
    if (!heights) return fail(std::move(heights).error());
    // A short last strip is padded to full size so that each cached tile has the same shape and
    // its cost of four bytes per sample holds. In the 36-row example above, 28 rows of zeros are
    // added.
    heights->resize(static_cast<std::size_t>(samples), 0.0f);  // rows below the image's last
    tile_cache_->insert({ifd.level, x, y}, *heights, samples * 4);
    return heights;
}

CogResult<std::vector<float>> CogHeightReader::read_physical_tile(const IfdEntry& ifd, std::uint32_t x,
                                                                  std::uint32_t y) const {
    // The key is the same as in fetch_tile and read_tile, so a tile decoded through either route
    // serves both.
    if (auto cached = tile_cache_->get({ifd.level, x, y})) return std::move(*cached);
    return fetch_tile(ifd, x, y, ifd.level);
}

CogResult<std::vector<float>> CogHeightReader::read_tile(std::uint32_t x, std::uint32_t y, std::uint32_t lod) const {
    auto ifd = ifd_for_lod(lod);
    if (!ifd) return fail(std::move(ifd).error());
    // The cache is asked before x and y are checked. An out-of-grid tile cannot be found there,
    // because fetch_tile refuses it before inserting, and so it ends as TileNotFound.
    if (auto cached = tile_cache_->get({(*ifd)->level, x, y})) return std::move(*cached);
    return fetch_tile(**ifd, x, y, lod);
}

// Resamples the image onto a width by height grid over the tile. Points the image cannot supply
// keep height 0 and coverage 0, which is a success; an error means bad arguments, a failed
// transform or a tile that could not be read.
CogResult<height_tiles::HeightRead> CogHeightReader::read_height_tile_covered(const height_tiles::TileId& tile,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height) const {
    if (width == 0 || height == 0) {
        return fail(CogError::invalid_ifd("height tile output dimensions must be non-zero"));
    }
    auto tile_bounds = height_tiles::global_tile_lonlat_bounds(tile);
    if (!tile_bounds) return fail(CogError::invalid_ifd(tile_bounds.error().message()));
    const double west = tile_bounds->west, south = tile_bounds->south;
    const double east = tile_bounds->east, north = tile_bounds->north;
    const auto clip = [](double value, double bound, bool take_max) {
        // A NaN bound means no limit on that side, so the tile's own edge stays.
        if (std::isnan(bound)) return value;
        return take_max ? std::max(value, bound) : std::min(value, bound);
    };
    const double clipped_west = clip(west, bounds_[0], true);
    const double clipped_south = clip(south, bounds_[1], true);
    const double clipped_east = clip(east, bounds_[2], false);
    const double clipped_north = clip(north, bounds_[3], false);
    // Touching edges count as no overlap, which also keeps dlon and dlat below strictly positive.
    if (clipped_west >= clipped_east || clipped_south >= clipped_north) return empty_read(width, height);

    const IfdEntry& image = header_.ifds[georeferenced_];
    const GeoReference& geo = *image.geo_reference;
    const double full_w = image.width;
    const double full_h = image.height;

    // The footprint of the clipped tile in full-resolution pixels.
    const double dlon = clipped_east - clipped_west;
    const double dlat = clipped_north - clipped_south;
    // The maxima are derived from min_col, which must be declared first and still be infinite at
    // that point.
    double min_col = std::numeric_limits<double>::infinity(), max_col = -min_col;
    double min_row = min_col, max_row = -min_col;
    for (int i = 0; i <= kEdgeSteps; ++i) {
        // The step is 1/32 written out, so it must change together with kEdgeSteps for the walk to
        // end at exactly 1. The edges are walked, not just the corners, because a straight edge in
        // longitude and latitude may curve in the image's projection.
        const double t = i * 0.03125;
        const std::array<std::pair<double, double>, 4> points{{{clipped_west + t * dlon, clipped_south},
                                                               {clipped_west + t * dlon, clipped_north},
                                                               {clipped_west, clipped_south + t * dlat},
                                                               {clipped_east, clipped_south + t * dlat}}};
        for (const auto& [lon, lat] : points) {
            const auto [mx, my] = crs_.from_lonlat(lon, lat);
            auto pixel = geo.model_to_pixel(mx, my);
            if (!pixel) return fail(std::move(pixel).error());
            // NaN is skipped for each axis on its own. If no point gives a number, the minimum
            // stays above the maximum and the range test below returns an empty read.
            if (!std::isnan(pixel->first)) min_col = std::min(min_col, pixel->first), max_col = std::max(max_col, pixel->first);
            if (!std::isnan(pixel->second)) min_row = std::min(min_row, pixel->second), max_row = std::max(max_row, pixel->second);
        }
    }
    min_col = std::max(min_col, 0.0);
    min_row = std::max(min_row, 0.0);
    max_col = std::min(max_col, full_w);
    max_row = std::min(max_row, full_h);
    if (!(min_col < max_col) || !(min_row < max_row)) return empty_read(width, height);

    // Only the share of the output grid that falls on the image needs resolving. If a quarter of
    // the tile's width is covered, a 256-column request needs 64 samples across, and never less
    // than one.
    const double need_x = std::max(1.0, std::ceil(width * dlon / (east - west)));
    const double need_y = std::max(1.0, std::ceil(height * dlat / (north - south)));
    const IfdEntry& level =
        choose_level(header_.ifds, full_w, full_h, max_col - min_col, max_row - min_row, need_x, need_y);
    // The heights are floats: the nodata is compared as a float32 band's.
    const std::optional<double> nodata = gis::raster_values::nodata_key(
        gis::DType::Float32, level.nodata ? level.nodata : header_.ifds.front().nodata);
    // Converts full-resolution pixels to pixels of the chosen level: 0.25 for a level 1024 wide
    // under a 4096-wide image. The georeference thus needs to be evaluated for one image only.
    const double sx = level.width / full_w;
    const double sy = level.height / full_h;

    // Samples are fetched tile by tile as the grid reaches them: only the
    // tiles under the requested samples are read, and no window of the
    // whole footprint is ever held, however large the image.
    std::unordered_map<std::uint64_t, std::vector<float>> tiles;
    // The sampling lambda returns a plain float, so a failed tile read is left here and must be
    // checked after sampling, before the values are used.
    std::optional<CogError> failure;
    const auto sample_at = [&](std::uint32_t px, std::uint32_t py) -> float {
        const std::uint32_t tx = px / level.tile_width;
        const std::uint32_t ty = py / level.tile_height;
        // The column fills the upper 32 bits and the row the lower, so no two tiles share a key.
        const std::uint64_t key = (std::uint64_t{tx} << 32) | ty;
        auto it = tiles.find(key);
        if (it == tiles.end()) {
            // All local tiles are dropped at once. Samples are returned by value, so those already
            // taken for the current point are not affected, and a dropped tile may still be in the
            // shared cache.
            if (tiles.size() >= kLocalTileLimit) tiles.clear();
            auto decoded = read_physical_tile(level, tx, ty);
            if (!decoded) {
                failure = std::move(decoded).error();
                return 0.0f;
            }
            it = tiles.emplace(key, std::move(decoded).value()).first;
        }
        // Position within the tile, row by row. For 256x256 tiles, pixel (300, 10) is in tile (1,
        // 0) at column 44, giving 10 * 256 + 44 = 2604.
        const std::size_t offset = static_cast<std::size_t>(py - ty * level.tile_height) * level.tile_width +
                                   (px - tx * level.tile_width);
        return offset < it->second.size() ? it->second[offset] : std::numeric_limits<float>::quiet_NaN();
    };

    height_tiles::HeightRead out = empty_read(width, height);
    const double last_x = level.width > 1 ? level.width - 1.0 : 0.0;
    const double last_y = level.height > 1 ? level.height - 1.0 : 0.0;
    for (std::uint32_t r = 0; r < height; ++r) {
        // The first and last rows lie exactly on the north and south edges, so adjacent tiles
        // sample the same latitude along a shared edge. Three rows give 0, 0.5 and 1; a single row
        // takes the middle and avoids dividing by zero.
        const double v = height >= 2 ? static_cast<double>(r) / (height - 1) : 0.5;
        const double lat = north - (north - south) * v;
        for (std::uint32_t c = 0; c < width; ++c) {
            const double u = width >= 2 ? static_cast<double>(c) / (width - 1) : 0.5;
            const double lon = west + u * (east - west);
            // The grid spans the whole tile, not the clipped part, so points off the image are
            // skipped here with coverage 0.
            if (lon < bounds_[0] || lon > bounds_[2] || lat < bounds_[1] || lat > bounds_[3]) continue;
            const auto [mx, my] = crs_.from_lonlat(lon, lat);
            auto pixel = geo.model_to_pixel(mx, my);
            if (!pixel) return fail(std::move(pixel).error());
            const auto [col, row] = *pixel;
            // The small tolerance keeps points on the image's border that rounding in the
            // projection has pushed just outside. The finite test must come first, since NaN would
            // pass all the comparisons.
            if (!std::isfinite(col) || !std::isfinite(row) || col < -1e-6 || row < -1e-6 || col > full_w + 1e-6 ||
                row > full_h + 1e-6) {
                continue;
            }
            // A point on the far edge scales to the level's width, one past its last column, so it
            // is clamped to the last sample. This also absorbs the tolerance above and keeps the
            // unsigned conversions in range.
            const double lx = std::clamp(col * sx, 0.0, last_x);
            const double ly = std::clamp(row * sy, 0.0, last_y);
            const auto ix0 = static_cast<std::uint32_t>(std::floor(lx));
            const auto iy0 = static_cast<std::uint32_t>(std::floor(ly));
            // On the last column or row the neighbour is the sample itself, so the blend never
            // reads past the level or into a strip's padding rows.
            const std::uint32_t ix1 = std::min<std::uint32_t>(ix0 + 1, static_cast<std::uint32_t>(last_x));
            const std::uint32_t iy1 = std::min<std::uint32_t>(iy0 + 1, static_cast<std::uint32_t>(last_y));
            const float fx = static_cast<float>(lx - ix0);
            const float fy = static_cast<float>(ly - iy0);
            const float s00 = sample_at(ix0, iy0);
            const float s10 = sample_at(ix1, iy0);
            const float s01 = sample_at(ix0, iy1);
            const float s11 = sample_at(ix1, iy1);
            if (failure) return fail(std::move(*failure));
            const std::array<float, 4> s{s00, s10, s01, s11};
            // Weights follow the order of s and add up to 1. With fx = 0.25 and fy = 0.5 they are
            // 0.375, 0.125, 0.375 and 0.125.
            const std::array<float, 4> w{(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            float h = 0.0f;
            if (std::all_of(s.begin(), s.end(), [&](float value) { return valid_sample(value, nodata); })) {
                h = (1 - fy) * ((1 - fx) * s00 + fx * s10) + fy * ((1 - fx) * s01 + fx * s11);
            } else {
                float weight = 0.0f;
                float sum = 0.0f;
                for (std::size_t k = 0; k < 4; ++k) {
                    if (!valid_sample(s[k], nodata)) continue;
                    weight += w[k];
                    sum += w[k] * s[k];
                }
                // With those weights, losing only s00 leaves 0.625, and dividing by it restores a
                // proper average. Losing s00 and s01 leaves 0.25, so the point stays uncovered
                // instead of being stretched from distant samples.
                if (weight < 0.5f) continue;
                h = sum / weight;
            }
            const std::size_t at = static_cast<std::size_t>(r) * width + c;
            out.heights[at] = h;
            // Coverage is either 0 or 255 and is set together with the height, so partly valid
            // blends count as fully covered.
            out.coverage[at] = 255;
        }
    }
    return out;
}

// The coverage is dropped, so a point without data reads as 0 and cannot be told from a true
// height of 0. Callers that need the difference use the covered read.
CogResult<std::vector<float>> CogHeightReader::read_height_tile(const height_tiles::TileId& tile, std::uint32_t width,
                                                                std::uint32_t height) const {
    auto read = read_height_tile_covered(tile, width, height);
    if (!read) return fail(std::move(read).error());
    return std::move(read->heights);
}

// The world bounds and both floats are ignored: the tile identifier alone fixes the area. Each
// reader error becomes InvalidData with its text form, so its kind survives only as wording.
Result<std::vector<float>> CogHeightReader::read_result(const height_tiles::WorldBounds&,
                                                        const height_tiles::TileId& tile, std::uint32_t columns,
                                                        std::uint32_t rows, float, float) const {
    auto read = read_height_tile(tile, columns, rows);
    if (!read) return qv::unexpected(Error::invalid_data(read.error().text()));
    return std::move(read).value();
}

// Same conversion as read_result, but the coverage is kept beside the heights.
Result<height_tiles::HeightRead> CogHeightReader::read_covered_result(const height_tiles::WorldBounds&,
                                                                      const height_tiles::TileId& tile,
                                                                      std::uint32_t columns, std::uint32_t rows,
                                                                      float, float) const {
    auto read = read_height_tile_covered(tile, columns, rows);
    if (!read) return qv::unexpected(Error::invalid_data(read.error().text()));
    return std::move(read).value();
}

}  // namespace qv::geo::cog
