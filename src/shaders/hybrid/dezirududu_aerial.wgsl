// src/shaders/hybrid/dezirududu_aerial.wgsl
// The VODUZA aerial perspective over a converged terrain reference: every
// pixel's mean radiance attenuated along its centre ray's segment and
// joined by the light the atmosphere scatters into it, sky pixels replaced
// by the scattering table's sky, Reinhard-tone-mapped into the output.
// Assembled after the determinism, tone-mapping and atmosphere core texts.

struct DezirududuVoduzaUniforms {
    dimensions_frames: vec4<u32>,         // width, height, frames, wavelength count
    camera_origin_exposure: vec4<f32>,
    camera_right_tan_half_fov: vec4<f32>,
    camera_up_aspect: vec4<f32>,
    camera_forward_ground: vec4<f32>,     // forward, ground albedo
    sun_direction_intensity: vec4<f32>,
    planet_radii_path: vec4<f32>,         // bottom radius, top radius, aerial distance, ozone (DU)
    mie_turbidity_scales: vec4<f32>,      // Mie g, turbidity, Rayleigh and Mie scale heights
    lut_dimensions0: vec4<u32>,           // transmittance mu, height; scattering height, nu
    lut_dimensions1: vec4<u32>,           // aerial distance, mu view, height
}

@group(0) @binding(0) var<storage, read> dezirududu_accum_hdr: array<vec4<f32>>;
@group(0) @binding(1) var dezirududu_depth_aov: texture_2d<f32>;
@group(0) @binding(2) var dezirududu_transmittance_lut: texture_2d<f32>;
@group(0) @binding(3) var dezirududu_scattering_lut: texture_3d<f32>;
@group(0) @binding(4) var dezirududu_aerial_lut: texture_3d<f32>;
@group(0) @binding(5) var<uniform> dezirududu_atmosphere: DezirududuVoduzaUniforms;
@group(0) @binding(6) var dezirududu_output: texture_storage_2d<rgba16float, write>;
@group(0) @binding(7) var dezirududu_visibility_aov: texture_2d<f32>;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    _ = det_seed(f32(gid.x));
    let u = dezirududu_atmosphere;
    let width = u.dimensions_frames.x;
    let height = u.dimensions_frames.y;
    if (gid.x >= width || gid.y >= height) {
        return;
    }
    let p = gid.y * width + gid.x;
    let accum = dezirududu_accum_hdr[p];
    let mean = clamp(det_div3(accum.rgb, vec3<f32>(max(accum.a, 1.0))), vec3<f32>(0.0), vec3<f32>(65504.0));
    let coord = vec2<i32>(i32(gid.x), i32(gid.y));
    let depth = textureLoad(dezirududu_depth_aov, coord, 0).r;
    let visibility = textureLoad(dezirududu_visibility_aov, coord, 0).r;

    let ndc_x = det_barrier(det_div(f32(gid.x) + 0.5, f32(width)) * 2.0) - 1.0;
    let ndc_y = det_barrier((1.0 - det_div(f32(gid.y) + 0.5, f32(height))) * 2.0) - 1.0;
    let tan_half = u.camera_right_tan_half_fov.w;
    let sx = det_barrier(det_barrier(ndc_x * tan_half) * u.camera_up_aspect.w);
    let sy = det_barrier(ndc_y * tan_half);
    let v = det_normalize3(det_barrier3(det_barrier3(u.camera_right_tan_half_fov.xyz * sx) +
                                        det_barrier3(u.camera_up_aspect.xyz * sy)) + u.camera_forward_ground.xyz);

    let s = det_normalize3(u.sun_direction_intensity.xyz);
    let e = clamp(u.sun_direction_intensity.w, 0.0, 65504.0);
    let exposure = clamp(u.camera_origin_exposure.w, 0.0, 65504.0);
    let bottom = u.planet_radii_path.x;
    let atmosphere_height = max(u.planet_radii_path.y - bottom, 1.0);
    let h_c = max(u.camera_origin_exposure.y, 0.0);
    let h_u = clamp(det_div(h_c, atmosphere_height), 0.0, 1.0);
    let nu = det_dot3(v, s);
    let height_samples = u.lut_dimensions0.z;
    let nu_samples = u.lut_dimensions0.w;

    if (visibility < 0.5) {
        let sky = det_barrier3(voduza_eval_scattering(dezirududu_scattering_lut, height_samples, nu_samples, h_u, s.y,
                                                      v.y, nu) * e);
        let exposed = det_barrier3(clamp(sky, vec3<f32>(0.0), vec3<f32>(65504.0)) * exposure);
        textureStore(dezirududu_output, coord, vec4<f32>(tonemap_reinhard(exposed), 1.0));
        return;
    }

    let h_e = voduza_eval_altitude(h_c, v.y, depth, bottom);
    let cosines = voduza_eval_endpoint_cosines(h_c, v.y, s.y, nu, depth, bottom);
    let t_seg = voduza_eval_segment_transmittance(depth, h_c, v.y, bottom, 1.0, u.mie_turbidity_scales.y,
                                                  u.planet_radii_path.w);
    let tt_size = textureDimensions(dezirududu_transmittance_lut);
    let tt_w = max(tt_size.x, 1u);
    let tt_h = max(tt_size.y, 1u);
    let view_unit = det_barrier(0.5 * (clamp(v.y, -1.0, 1.0) + 1.0));
    let tt = vec2<i32>(i32(round(det_barrier(view_unit * f32(tt_w - 1u)))), i32(round(det_barrier(h_u * f32(tt_h - 1u)))));
    let t_top = clamp(textureLoad(dezirududu_transmittance_lut, tt, 0).rgb, vec3<f32>(0.0), vec3<f32>(1.0));

    let s_c = det_barrier3(voduza_eval_scattering(dezirududu_scattering_lut, height_samples, nu_samples, h_u, s.y, v.y,
                                                  nu) * e);
    let s_e = det_barrier3(voduza_eval_scattering(dezirududu_scattering_lut, height_samples, nu_samples,
                                                  clamp(det_div(h_e, atmosphere_height), 0.0, 1.0), cosines.y,
                                                  cosines.x, nu) * e);
    let aerial_size = textureDimensions(dezirududu_aerial_lut);
    let distance_unit = clamp(det_div(depth, max(u.planet_radii_path.z, 1.0)), 0.0, 1.0);
    let at = vec3<i32>(i32(round(det_barrier(distance_unit * f32(max(aerial_size.x, 1u) - 1u)))),
                       i32(round(det_barrier(view_unit * f32(max(aerial_size.y, 1u) - 1u)))),
                       i32(round(det_barrier(h_u * f32(max(aerial_size.z, 1u) - 1u)))));
    let t_a = clamp(textureLoad(dezirududu_aerial_lut, at, 0).a, 0.0, 1.0);
    let m = det_dot3(t_seg, vec3<f32>(0.2126, 0.7152, 0.0722));
    let t = max(clamp(det_barrier3(t_seg * det_div(t_a, max(m, 1e-6))), vec3<f32>(0.0), vec3<f32>(1.0)), t_top);
    let inscatter = max(s_c - det_barrier3(t * s_e), vec3<f32>(0.0));
    let l = clamp(det_barrier3(mean * t) + inscatter, vec3<f32>(0.0), vec3<f32>(65504.0));
    textureStore(dezirududu_output, coord, vec4<f32>(tonemap_reinhard(det_barrier3(l * exposure)), 1.0));
}
