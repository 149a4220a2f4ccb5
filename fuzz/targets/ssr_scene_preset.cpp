// The reflection test scene's preset file, and everything the scene makes
// from a preset that decodes: any finite or infinite value must give
// pictures and placements without undefined conversions.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/ssr_scene/albedo_picture.hpp"
#include "viewer/ssr_scene/band_picture.hpp"
#include "viewer/ssr_scene/scene_layout.hpp"
#include "viewer/ssr_scene/scene_preset.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::viewer::ssr_scene;
    auto preset = parse_ssr_scene_preset(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!preset) return 0;
    (void)albedo_picture(*preset);
    (void)band_picture(*preset);
    (void)backdrop_placement();
    for (std::size_t i = 0; i < preset->spheres.size(); ++i) (void)sphere_placement(preset->spheres[i], i);
    return 0;
}
