/*
 * Turns a preset into a full parameter record, and a record into the shader's uniform block. The
 * two steps are separate: a preset has no effect on the block until its record is passed to the
 * refresh.
 */
#include "render/ground_plane/ground_plane_params.hpp"

namespace qv::render::ground_plane {

GroundPlaneParams ground_plane_preset(GroundPlanePreset preset) {
    GroundPlaneParams p;  // the values the three presets share are the defaults
    // There is no default case, so a value outside the three presets returns the record's plain
    // defaults.
    switch (preset) {
        case GroundPlanePreset::Engineering:
            p.mode = GroundPlaneMode::Grid;
            p.albedo = {0.05f, 0.05f, 0.05f};
            p.major_grid_color = {0.0f, 0.8f, 0.0f};
            p.minor_grid_color = {0.0f, 0.4f, 0.0f};
            break;
        case GroundPlanePreset::Architectural:
            p.mode = GroundPlaneMode::Grid;
            // Minor spacing stays at its default of 1, so a major cell spans 5 minor ones here
            // instead of the default 10.
            p.major_spacing = 5.0f;
            p.major_width = 1.5f;
            p.minor_width = 0.8f;
            p.albedo = {0.9f, 0.9f, 0.95f};
            p.major_grid_color = {0.6f, 0.6f, 0.8f};
            p.minor_grid_color = {0.4f, 0.4f, 0.6f};
            break;
        case GroundPlanePreset::Simple:
            p.mode = GroundPlaneMode::Solid;
            p.albedo = {0.3f, 0.25f, 0.2f};
            p.alpha = 1.0f;
            break;
    }
    return p;
}

void refresh_ground_plane_uniforms(GroundPlaneUniforms& block, const GroundPlaneParams& params) {
    // Stored by columns, elements 12 to 14 are the translation: a height of 2 gives (0, 2, 0).
    block.world_transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, params.height, 0, 1};
    block.plane_params = {params.size, params.height, params.mode == GroundPlaneMode::Grid ? 1.0f : 0.0f,
                          params.z_bias};
    block.grid_params = {params.major_spacing, params.minor_spacing, params.major_width, params.minor_width};
    block.color_params = {params.albedo[0], params.albedo[1], params.albedo[2], params.alpha};
    block.grid_color_params = {params.major_grid_color[0], params.major_grid_color[1], params.major_grid_color[2],
                               params.major_alpha};
    block.minor_grid_color_params = {params.minor_grid_color[0], params.minor_grid_color[1],
                                     params.minor_grid_color[2], params.minor_alpha};
    block.fade_params = {params.fade_distance, params.fade_power, params.grid_fade_distance, params.grid_fade_power};
}

}  // namespace qv::render::ground_plane
