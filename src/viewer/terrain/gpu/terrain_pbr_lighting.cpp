// The PBR terrain's lighting inputs in the scene: the heightfield maps
// (heightfield_compute.hpp) and the environment lighting (terrain_ibl.hpp),
// made and recorded by the frames before their main pass.
#include "foundation/util/console_lines.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

// Returns a copy of the current configuration's settings. Callers ask at each use, so a changed
// configuration is picked up without any further notice.
commands::ViewerHeightAoConfig ViewerTerrainScene::height_ao_settings() const {
    return pbr_config_.height_ao;
}

commands::ViewerSunVisConfig ViewerTerrainScene::sun_visibility_settings() const {
    return pbr_config_.sun_visibility;
}

// Unlike the dispatch below, a missing terrain is an error here, because the maps are made for a
// particular heightfield.
Result<void> ViewerTerrainScene::init_heightfield_compute_pipelines() {
    if (!terrain_) return unexpected(Error::invalid_argument("No terrain loaded"));
    return heightfield_.init(device_, *terrain_, height_ao_settings(), sun_visibility_settings());
}

void ViewerTerrainScene::dispatch_heightfield_compute(const gpu::CommandEncoder& encoder,
                                                      const foundation::math::Vec3& sun_direction) {
    if (!terrain_) return;
    heightfield_.dispatch(device_, queue_, encoder, *terrain_, terrain_->heightmap_view, height_ao_settings(),
                          sun_visibility_settings(), sun_direction);
}

// Passes the configuration's path even when it is empty, since that is how ensure learns to
// release the environment.
Result<void> ViewerTerrainScene::ensure_terrain_ibl_resources() {
    return ibl_.ensure(device_, queue_, pbr_config_.hdr_path);
}

void ViewerTerrainScene::clear_terrain_ibl() { ibl_.clear(); }

// Decodes the whole file and throws the image away. set_terrain_pbr calls it before storing
// anything, so a file that cannot be read rejects the command with the old configuration intact.
// An update that names no path passes.
Result<void> ViewerTerrainScene::preflight_hdr_update(const commands::cmd::SetTerrainPbr& update) const {
    if (!update.hdr_path) return {};
    if (auto image = read_terrain_hdr(*update.hdr_path); !image)
        return unexpected(Error::invalid_data("Failed to load HDRI '" + *update.hdr_path + "': " +
                                              image.error().message()));
    return {};
}

// Only an update that names a path lifts the block on a failed file; changing other settings does
// not bring about another read.
void ViewerTerrainScene::note_hdr_update(const commands::cmd::SetTerrainPbr& update) {
    if (update.hdr_path) ibl_.retry_failed_load();
}

// A true result also promises that terrain_ is set, which record_pbr_heightfield depends on when
// it reads the sun angles.
bool ViewerTerrainScene::pbr_frame() const noexcept {
    return terrain_ && pbr_config_.enabled;
}

void ViewerTerrainScene::prepare_pbr_lighting(std::string_view tag) {
    if (!pbr_frame()) return;
    // Either map is reason enough to make the pipelines. A failure is printed under the caller's
    // tag and the frame goes on.
    if (height_ao_settings().enabled || sun_visibility_settings().enabled) {
        if (auto made = init_heightfield_compute_pipelines(); !made)
            foundation::util::print_line_err(std::string(tag) + " Failed to initialize heightfield compute pipelines: " +
                                 made.error().display());
    }
}

void ViewerTerrainScene::record_pbr_heightfield(const gpu::CommandEncoder& encoder) {
    if (!pbr_frame()) return;
    dispatch_heightfield_compute(encoder, sun_direction(terrain_->sun_azimuth_deg, terrain_->sun_elevation_deg));
}

}  // namespace qv::viewer::terrain
