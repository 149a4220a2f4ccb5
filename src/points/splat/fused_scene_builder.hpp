// The one place where the scene arguments of the fused renders become page
// sources and a terrain description: an in-memory cloud, splat page stores,
// point clouds (point page stores or COPC files, told apart by their first
// 8 bytes) and a heightfield with an optional albedo map, checked in a fixed
// order so that a bad argument fails before any GPU work.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/gaussian_cloud.hpp"

namespace qv::points::splat {

struct PointCloudInput {
    std::string path;
    std::array<double, 3> origin{};
    bool z_up = false;
};

// An albedo map as given: its shape (any rank) and its bytes in row-major
// order of that shape.
struct AlbedoMapInput {
    std::vector<std::uint64_t> shape;
    std::vector<std::uint8_t> bytes;
};

struct HeightsInput {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::vector<float> values;  // row-major
};

struct FusedSceneRequest {
    std::shared_ptr<const GaussianSplatCloud> splats;  // or none
    std::optional<std::uint32_t> splat_page_size;
    std::vector<std::string> splat_stores;
    std::vector<PointCloudInput> pointclouds;
    std::array<float, 2> spacing{1.0f, 1.0f};
    float exaggeration = 1.0f;
    std::optional<HeightsInput> heights;
    std::array<float, 3> terrain_albedo{0.5f, 0.5f, 0.5f};
    std::optional<AlbedoMapInput> terrain_albedo_map;
    std::string terrain_albedo_sampling = "bilinear";
};

struct FusedTerrainDesc {
    std::vector<float> heights;                      // width x height, row-major
    std::optional<std::vector<std::uint8_t>> albedo;  // RGBA texels, row-major
    float spacing_x = 1.0f;
    float spacing_y = 1.0f;
    std::uint32_t width = 0;   // columns
    std::uint32_t height = 0;  // rows
    float exaggeration = 1.0f;
    std::array<float, 3> albedo_color{0.5f, 0.5f, 0.5f};
    bool from_scene_arguments = true;  // always set by the builder
    bool bilinear = true;
    bool minmax_f16 = false;  // ask for a half-precision min-max pyramid

    bool operator==(const FusedTerrainDesc&) const = default;
};

struct SceneInputs {
    FusedScene scene;
    std::shared_ptr<const FusedTerrainDesc> terrain;  // present exactly with heights
};

// A refusal of the builder. The kinds map to Python as usual (InvalidArgument
// to ValueError), except that a point-cloud file that cannot be opened or
// sniffed is an OSError carrying the message alone.
struct SceneBuildError {
    Error error;
    bool os_error = false;
};

Result<SceneInputs, SceneBuildError> build_scene(const FusedSceneRequest& request, const FusionParams& params);

}  // namespace qv::points::splat
