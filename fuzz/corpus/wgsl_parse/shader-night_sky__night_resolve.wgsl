// RADAZO display resolve: the night sky's linear HDR target to 8-bit sRGB with one Reinhard tone map.
// Assembled after the full-screen triangle; each pixel reads its own texel.

@group(0) @binding(0) var hdr: texture_2d<f32>;

fn srgb_encode(c: f32) -> f32 {
    if (c <= 0.0031308) {
        return 12.92 * c;
    }
    return 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

@fragment
fn fs_resolve(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let size = vec2<i32>(textureDimensions(hdr));
    let texel = clamp(vec2<i32>(position.xy), vec2<i32>(0), size - vec2<i32>(1));
    let c = max(textureLoad(hdr, texel, 0).rgb, vec3<f32>(0.0));
    let mapped = c / (vec3<f32>(1.0) + c);
    return vec4<f32>(srgb_encode(mapped.r), srgb_encode(mapped.g), srgb_encode(mapped.b), 1.0);
}
