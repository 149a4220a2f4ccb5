// Test builds: the terrain scene's offscreen snapshot taken on its own, so
// that the tests can read the terrain passes (volumetrics among them)
// through the viewer's own terrain camera before any frame path shows it.
#include "viewer/core/secondary_paths.hpp"
#include "viewer/core/test_picture.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/core/viewer_test_hooks.hpp"

namespace qv::viewer {

#ifdef QUARVEX_VIEWER_TEST_HOOKS
Result<std::vector<std::uint8_t>> ViewerTestHooks::terrain_snapshot_for_test(std::uint32_t width, std::uint32_t height) {
    if (!v.terrain_->scene()) return unexpected(Error::invalid_argument("no terrain scene"));
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "viewer.test.terrain_snapshot");
    const camera::FrameCamera camera = v.selected_frame_camera();
    v.terrain_->scene()->set_view_settings(SecondaryPaths(v).terrain_view_settings(camera));
    auto image = v.terrain_->scene()->render_to_texture(encoder, v.surface_config_.format, width, height, 0, camera);
    if (!image) return unexpected(Error::invalid_argument("the terrain scene made no snapshot"));
    return submit_and_read_opaque(device(), queue(), encoder, *image);
}
#endif

}  // namespace qv::viewer
