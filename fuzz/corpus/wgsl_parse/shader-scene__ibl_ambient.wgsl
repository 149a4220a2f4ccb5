// The environment's diffuse light on the terrain: the irradiance cube (which
// holds irradiance / pi, the radiance a white Lambertian surface sends back)
// looked up along the surface normal, times the albedo, added onto the
// colour. Pixels where nothing was drawn (view depth 0) get nothing.

@group(0) @binding(0) var albedo_texture: texture_2d<f32>;
@group(0) @binding(1) var normal_texture: texture_2d<f32>;
@group(0) @binding(2) var irradiance_cube: texture_cube<f32>;
@group(0) @binding(3) var irradiance_sampler: sampler;

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let pixel = vec2<i32>(in.position.xy);
    let normal_depth = textureLoad(normal_texture, pixel, 0);
    if (normal_depth.w <= 1e-6) {
        return vec4<f32>(0.0);
    }
    let n = normalize(normal_depth.xyz * 2.0 - 1.0);
    let albedo = textureLoad(albedo_texture, pixel, 0).rgb;
    let irradiance = textureSampleLevel(irradiance_cube, irradiance_sampler, n, 0.0).rgb;
    return vec4<f32>(albedo * irradiance, 0.0);
}
