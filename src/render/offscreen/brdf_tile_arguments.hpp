// From the arguments of the Python tile functions to a tile request: the
// model name, the named presets over the flags, and the clamps of the
// sphere's resolution, the debug kind and the preview roughness.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "render/offscreen/brdf_tile_request.hpp"

namespace qv::render::offscreen::brdf_tile {

inline constexpr const char* kArgumentsLogTarget = "quarvex::py_functions::brdf::render";

// A name as the caller passed it and lower-cased (by the caller, with the
// full Unicode rules); messages quote the text as passed.
struct TileName {
    std::string as_passed;
    std::string lowered;
};

struct TileArguments : BrdfTileSurface {
    TileName model;
    float roughness = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<TileName> mode;
    std::uint32_t wi3_debug_mode = 0;
    float wi3_debug_roughness = 0.0f;  // 0 or less: the roughness
    std::uint32_t sphere_sectors = 64;
    std::uint32_t sphere_stacks = 32;
    std::optional<std::array<float, 3>> light_dir;
    std::uint32_t debug_kind = 0;
    BrdfTileFlags flags;
};

// "lambert" 0, "phong" 1, "ggx" 4, "disney" 6; any other name is an
// InvalidArgument error quoting the name as passed.
Result<std::uint32_t> model_index(const TileName& name);

// Applies the named preset over the flags, angle component and output
// mode (fields a preset does not name keep their values) and logs the
// resulting mapping at info. An unknown name (the empty one included)
// is an InvalidArgument error quoting the name as passed.
Result<void> apply_preset(const TileName& mode, BrdfTileRequest& request);

// "mode=ndf -> ndf_only=true g_only=false ... out_mode=1"
std::string preset_mapping_text(std::string_view lowered_mode, const BrdfTileRequest& request);

// The model, then the preset, then the clamps. The first refusal wins.
Result<BrdfTileRequest> request_from_arguments(const TileArguments& arguments);

}  // namespace qv::render::offscreen::brdf_tile
