#include "terrain/sky/voduza_sky.hpp"

#include <algorithm>
#include <cmath>

#include "render/atmosphere/table_lookup.hpp"

namespace qv::terrain::sky {

float sun_disk_mask(float cos_angle, float radius) {
    const float inner = std::cos(radius);
    const float outer = std::cos(radius * 1.5f);
    const float t = std::clamp((cos_angle - outer) / (inner - outer), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

render::atmosphere::Rgb voduza_sky_texel(const render::atmosphere::AtmosphereLuts& luts, const AtmosphereScatteringBlock& block,
                                 float sun_radius, const foundation::math::Vec3& view_direction) {
    // The tables' frame has y vertical.
    const float view[3] = {view_direction[0], view_direction[2], view_direction[1]};
    const auto& s = block.sun_direction_intensity;
    const float sun_length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    const float sun[3] = {s[0] / sun_length, s[1] / sun_length, s[2] / sun_length};
    const float bottom = block.planet_radii_path[0];
    const float height = block.planet_radii_path[1] - bottom;
    const float altitude = std::clamp(block.camera_exposure_density_model[0], 0.0f, height);
    const float intensity = s[3];
    const float nu = view[0] * sun[0] + view[1] * sun[1] + view[2] * sun[2];

    render::atmosphere::Rgb texel =
        render::atmosphere::sample_scattering_rgb(luts.accumulated_scattering, luts.dimensions, height, altitude, sun[1], view[1], nu);
    for (float& c : texel) c *= intensity;
    // The sun is seen while its ray clears the planet: above the horizon's
    // cosine at this altitude.
    const float ratio = bottom / (bottom + altitude);
    const float horizon = -std::sqrt(std::max(1.0f - ratio * ratio, 0.0f));
    if (sun[1] >= horizon) {
        const float disk = sun_disk_mask(nu, sun_radius) * intensity;
        const render::atmosphere::Rgb t =
            render::atmosphere::sample_transmittance_rgb(luts.transmittance, luts.dimensions, height, altitude, sun[1]);
        for (std::size_t c = 0; c < 3; ++c) texel[c] += disk * t[c];
    }
    const float exposure = block.camera_exposure_density_model[1];
    for (float& c : texel) c = std::min(c * exposure, kHalfMax);
    return texel;
}

}  // namespace qv::terrain::sky
