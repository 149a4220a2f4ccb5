/*
 * Gates the streamed heights on the camera mode: clipmap modes get `streamed` unchanged, which may
 * itself be empty, and other modes get nullopt.
 */
#include "terrain/frame_values/height_paging.hpp"

#include "terrain/frame_compiler/camera_mode.hpp"

namespace qv::terrain::frame_values {

std::optional<HeightPagingBinding> frame_height_pages(const terrain::params::TerrainParams& params,
                                                      const std::optional<HeightPagingBinding>& streamed) {
    if (!terrain::frame_compiler::is_clipmap_camera_mode(params.camera_mode)) return std::nullopt;
    return streamed;
}

}  // namespace qv::terrain::frame_values
