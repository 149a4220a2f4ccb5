/*
 * Turns the arguments of a fused render into an ordered list of page sources plus an optional
 * terrain, then hands the sources to FusedScene::create. The order is the in-memory cloud, the
 * splat stores and the point clouds, and it fixes the global page numbers. Each step returns at
 * the first failure, so the order of the checks decides which error a caller sees when several
 * arguments are bad. Failures are wrapped in a SceneBuildError, whose flag separates a point-cloud
 * file that could not be read from a plain refusal.
 */
#include "points/splat/fused_scene_builder.hpp"

#include <cerrno>
#include <unistd.h>

#include "foundation/util/message_values.hpp"
#include "formats/files/regular_file.hpp"
#include "points/splat/copc_pages.hpp"
#include "points/splat/page_source.hpp"
#include "points/splat/page_store.hpp"

namespace qv::points::splat {
namespace {

using BuildResult = Result<SceneInputs, SceneBuildError>;

// For refusals that keep the usual mapping of their error kind; the one place that sets the flag
// to true builds its SceneBuildError directly.
Unexpected<SceneBuildError> refuse(Error error) { return unexpected(SceneBuildError{std::move(error), false}); }

// The first 8 bytes of a regular file, opened without waiting on anything
// else that might have its name; a short file is the unexpected end.
Result<std::array<std::uint8_t, 8>> first_eight_bytes(const std::string& path) {
    auto file = formats::files::RegularFile::open(path);
    if (!file) return unexpected(Error::io(path + ": " + file.error().message()));
    std::array<std::uint8_t, 8> head{};
    std::size_t done = 0;
    while (done < head.size()) {
        // pread may return fewer bytes than asked, so each turn asks for the remainder at offset
        // `done`: after a first read of 3 bytes, the next asks for 5 at offset 3.
        const ssize_t n = ::pread(file->fd(), head.data() + done, head.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            // A signal that interrupts the read is no failure; nothing was consumed, so the same
            // range is read again.
            if (errno == EINTR) continue;
            return unexpected(Error::io(path + ": " + Error::from_os(errno).message()));
        }
        // Zero means end of file, since at least one byte was asked for. Without this return a
        // 5-byte file would loop forever.
        if (n == 0) return unexpected(Error::io(path + ": failed to fill whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return head;
}

// The kind recorded in the store is compared with the argument it came through, so a store passed
// in the wrong place is refused with a hint naming the right one.
Result<std::shared_ptr<const PageSource>> open_store(const std::string& path, PageKind wanted) {
    auto store = PageStoreFile::open(path);
    if (!store) return unexpected(std::move(store).error());
    if (store->kind() != wanted) {
        return unexpected(Error::invalid_argument(
            wanted == PageKind::Splat ? path + " is a point page store, not a splat page store; pass it as a pointcloud"
                                      : path + " is a splat page store, not a point page store; pass it as splats"));
    }
    return std::shared_ptr<const PageSource>(std::make_shared<const PageStoreFile>(std::move(store).value()));
}

// Dereferences `heights` unchecked, so the caller must have tested it. Values and albedo are
// checked against rows and columns before anything is copied.
Result<std::shared_ptr<const FusedTerrainDesc>> terrain_of(const FusedSceneRequest& request) {
    const HeightsInput& heights = *request.heights;
    // Widened before the multiplication: 70000 x 70000 is 4900000000, which would wrap in 32 bits.
    if (heights.values.size() != static_cast<std::size_t>(heights.rows) * heights.cols) {
        return unexpected(Error::invalid_argument("terrain heights hold " + std::to_string(heights.values.size()) +
                                                  " values, not " + std::to_string(heights.rows) + " x " +
                                                  std::to_string(heights.cols)));
    }
    auto terrain = std::make_shared<FusedTerrainDesc>();
    if (request.terrain_albedo_map) {
        const AlbedoMapInput& map = *request.terrain_albedo_map;
        // The rank is tested first, so the three subscripts are only reached when they exist. Rows
        // come before columns, as in the heights.
        const bool fits = map.shape.size() == 3 && map.shape[0] == heights.rows && map.shape[1] == heights.cols &&
                          (map.shape[2] == 3 || map.shape[2] == 4);
        if (!fits) {
            std::string shape = "[";
            for (std::size_t i = 0; i < map.shape.size(); ++i) {
                if (i > 0) shape += ", ";
                shape += std::to_string(map.shape[i]);
            }
            shape += "]";
            return unexpected(Error::invalid_argument("terrain albedo_map shape " + shape + " must be (" +
                                                      std::to_string(heights.rows) + ", " +
                                                      std::to_string(heights.cols) + ", 3|4)"));
        }
        const std::size_t channels = map.shape[2];
        const std::size_t texels = static_cast<std::size_t>(heights.rows) * heights.cols;
        // The shape and the byte count arrive separately, so a fitting shape proves nothing about
        // the buffer. The expansion below reads texels * channels bytes and relies on this
        // equality.
        if (map.bytes.size() != texels * channels) {
            return unexpected(Error::invalid_argument("terrain albedo_map holds " + std::to_string(map.bytes.size()) +
                                                      " bytes, not the " + std::to_string(texels * channels) +
                                                      " of its shape"));
        }
        // The description holds four channels whatever the input had. With 3 channels, texel 2 is
        // read from bytes 6 to 8 and written to bytes 8 to 11, with an opaque alpha of 255.
        std::vector<std::uint8_t> rgba(texels * 4);
        for (std::size_t t = 0; t < texels; ++t) {
            const std::uint8_t* in = map.bytes.data() + t * channels;
            rgba[4 * t + 0] = in[0];
            rgba[4 * t + 1] = in[1];
            rgba[4 * t + 2] = in[2];
            rgba[4 * t + 3] = channels == 4 ? in[3] : 255;
        }
        terrain->albedo = std::move(rgba);
    }
    terrain->heights = heights.values;
    terrain->spacing_x = request.spacing[0];
    terrain->spacing_y = request.spacing[1];
    // Columns become the width and rows the height; swapping them would keep the element count but
    // scramble each row of a non-square terrain.
    terrain->width = heights.cols;
    terrain->height = heights.rows;
    terrain->exaggeration = request.exaggeration;
    terrain->albedo_color = request.terrain_albedo;
    terrain->from_scene_arguments = true;
    // build_scene has already refused names other than the two known ones, so false here means
    // nearest sampling.
    terrain->bilinear = request.terrain_albedo_sampling == "bilinear";
    return std::shared_ptr<const FusedTerrainDesc>(std::move(terrain));
}

}  // namespace

// Sampling name and parameters are checked before any file is opened. The name is checked even
// when no albedo map is given.
BuildResult build_scene(const FusedSceneRequest& request, const FusionParams& params) {
    const std::string& sampling = request.terrain_albedo_sampling;
    if (sampling != "bilinear" && sampling != "nearest") {
        return refuse(Error::invalid_argument("unknown terrain albedo_sampling " + foundation::util::message_quoted(sampling) +
                                              "; expected 'bilinear' or 'nearest'"));
    }
    // create validates again, but the capacity is needed earlier, for the splat page size and for
    // opening COPC files.
    if (auto valid = params.validate(); !valid.ok()) return refuse(std::move(valid).error());
    const std::uint32_t capacity = params.page_capacity;

    PageSources sources;
    if (request.splats) {
        // Without an explicit size, pages are cut to fill a whole slot. A smaller size is allowed;
        // a larger one could not fit the residency slot.
        const std::uint32_t page_size = request.splat_page_size.value_or(capacity);
        if (page_size < 1 || page_size > capacity) {
            return refuse(Error::invalid_argument("splat_page_size must be in 1..=" + std::to_string(capacity) +
                                                  " (the page capacity), got " + std::to_string(page_size)));
        }
        // An empty cloud adds no source, so given alone it ends in the "no inputs" refusal below.
        if (request.splats->count() > 0) {
            sources.push_back(std::make_shared<const SplatCloudSource>(request.splats, page_size));
        }
    }
    for (const std::string& path : request.splat_stores) {
        auto store = open_store(path, PageKind::Splat);
        if (!store) return refuse(std::move(store).error());
        sources.push_back(std::move(store).value());
    }
    for (const PointCloudInput& cloud : request.pointclouds) {
        // The content, not the file name, decides how a point cloud is opened: a page store magic
        // selects the store, and anything else is tried as COPC. Only a failure of this first read
        // is flagged as an OS error; later failures on the same path are plain refusals.
        auto head = first_eight_bytes(cloud.path);
        if (!head) return unexpected(SceneBuildError{std::move(head).error(), true});
        if (is_page_store_magic(*head)) {
            auto store = open_store(cloud.path, PageKind::Point);
            if (!store) return refuse(std::move(store).error());
            sources.push_back(std::move(store).value());
            continue;
        }
        auto copc = open_copc_page_source(cloud.path, cloud.origin, cloud.z_up, capacity);
        if (!copc) return refuse(std::move(copc).error());
        sources.push_back(std::move(copc).value());
    }
    // Tested after the sources are opened, so a bad store path is reported ahead of an albedo map
    // without heights.
    if (request.terrain_albedo_map && !request.heights) {
        return refuse(Error::invalid_argument("terrain albedo_map was given without terrain heights"));
    }
    std::shared_ptr<const FusedTerrainDesc> terrain;
    if (request.heights) {
        auto made = terrain_of(request);
        if (!made) return refuse(std::move(made).error());
        terrain = std::move(made).value();
    }
    // Terrain alone is enough; the scene then has zero pages.
    if (!terrain && sources.empty()) {
        return refuse(Error::invalid_argument(
            "fused render has no inputs: pass at least one of splats, pointcloud or terrain"));
    }
    auto scene = FusedScene::create(std::move(sources), params);
    if (!scene) return refuse(std::move(scene).error());
    return SceneInputs{std::move(scene).value(), std::move(terrain)};
}

}  // namespace qv::points::splat
