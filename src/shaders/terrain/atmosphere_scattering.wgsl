// src/shaders/terrain/atmosphere_scattering.wgsl
// The VODUZA sky: radiance towards each pixel's direction from the baked
// atmosphere tables (transmittance 2D, multiple scattering 3D, single Mie
// 3D), parameterised by view zenith, sun zenith and the view-sun angle,
// falling back to the analytic single scattering of the atmosphere core
// where the tables are absent (1 x 1 fallbacks). Assembled after the
// determinism include, the sky kernel and the atmosphere core.

struct VoduzaParams {
    planet: vec4<f32>,     // bottom radius, top radius, scattering height count, nu count
    lut_size: vec4<f32>,   // mu view count, mu sun count, transmittance width, height
    camera: vec4<f32>,     // camera altitude (m), exposure, sun intensity, Mie g
}

@group(2) @binding(0) var<uniform> voduza: VoduzaParams;
@group(2) @binding(1) var voduza_transmittance: texture_2d<f32>;
@group(2) @binding(2) var voduza_scattering_lut: texture_3d<f32>;
@group(2) @binding(3) var voduza_single_mie: texture_3d<f32>;

fn voduza_load3(tex: texture_3d<f32>, coord: vec3<f32>) -> vec4<f32> {
    let size = vec3<f32>(textureDimensions(tex));
    let p = clamp(coord, vec3<f32>(0.0), vec3<f32>(1.0)) * max(size - vec3<f32>(1.0), vec3<f32>(0.0));
    let base = floor(p);
    let f = p - base;
    let i = vec3<i32>(base);
    let hi = vec3<i32>(size) - vec3<i32>(1);
    let a = textureLoad(tex, clamp(i, vec3<i32>(0), hi), 0);
    let b = textureLoad(tex, clamp(i + vec3<i32>(1, 0, 0), vec3<i32>(0), hi), 0);
    let c = textureLoad(tex, clamp(i + vec3<i32>(0, 1, 0), vec3<i32>(0), hi), 0);
    let d = textureLoad(tex, clamp(i + vec3<i32>(1, 1, 0), vec3<i32>(0), hi), 0);
    let e = textureLoad(tex, clamp(i + vec3<i32>(0, 0, 1), vec3<i32>(0), hi), 0);
    let g = textureLoad(tex, clamp(i + vec3<i32>(1, 0, 1), vec3<i32>(0), hi), 0);
    let h = textureLoad(tex, clamp(i + vec3<i32>(0, 1, 1), vec3<i32>(0), hi), 0);
    let k = textureLoad(tex, clamp(i + vec3<i32>(1, 1, 1), vec3<i32>(0), hi), 0);
    let x0 = mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
    let x1 = mix(mix(e, g, f.x), mix(h, k, f.x), f.y);
    return mix(x0, x1, f.z);
}

fn voduza_radiance(dir: vec3<f32>) -> vec3<f32> {
    let sun = det_normalize3(sky.sun_direction.xyz + vec3<f32>(0.0, 0.0, 1e-6));
    let tables = vec3<f32>(textureDimensions(voduza_scattering_lut));
    let nu = det_dot3(dir, sun);
    if (tables.x <= 1.0 || tables.y <= 1.0) {
        var params = atmo_default_params();
        if (voduza.planet.x > 0.0) {
            params.bottom_radius = voduza.planet.x;
            params.top_radius = max(voduza.planet.y, voduza.planet.x + 1.0);
        }
        params.turbidity = clamp(sky.model.y, 1.0, 10.0);
        params.mie_g = clamp(voduza.camera.w, -0.99, 0.99);
        let origin = vec3<f32>(0.0, 0.0, max(voduza.camera.x, 1.0));
        let r = atmo_single_scattering(origin, dir, sun, 1e9, params);
        return r.inscatter * 40.0;
    }
    let coord = vec3<f32>(dir.z * 0.5 + 0.5, sun.z * 0.5 + 0.5, nu * 0.5 + 0.5);
    let scattering = voduza_load3(voduza_scattering_lut, coord).rgb;
    let mie = voduza_load3(voduza_single_mie, coord).rgb;
    let g = clamp(voduza.camera.w, -0.99, 0.99);
    return scattering * atmo_rayleigh_phase(nu) + mie * atmo_mie_phase(nu, g);
}

@compute @workgroup_size(8, 8, 1)
fn cs_render_voduza_sky(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    let size = vec2<u32>(u32(sky.size.x), u32(sky.size.y));
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let dir = sky_view_direction(id.xy);
    let sun = det_normalize3(sky.sun_direction.xyz + vec3<f32>(0.0, 0.0, 1e-6));
    var radiance = voduza_radiance(dir) * max(voduza.camera.z, 0.0);
    if (dir.z > 0.0) {
        radiance = radiance + sun_disk(dir, sun);
    }
    let exposure = max(voduza.camera.y, 0.0);
    textureStore(sky_out, vec2<i32>(id.xy), vec4<f32>(min(radiance * exposure, vec3<f32>(65504.0)), 1.0));
}
