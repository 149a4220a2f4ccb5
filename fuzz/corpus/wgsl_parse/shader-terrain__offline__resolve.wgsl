// The average of a running sum as a half-float image; normal sums are
// turned back into unit directions (a near-zero sum stays the plain average).
struct ResolveUniforms {
    width: u32,
    height: u32,
    sample_count: u32,
    renormalize_normals: u32,
}

@group(0) @binding(0) var sum_texture: texture_2d<f32>;
@group(0) @binding(1) var resolved: texture_storage_2d<rgba16float, write>;
@group(0) @binding(2) var<uniform> u: ResolveUniforms;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= u.width || id.y >= u.height) {
        return;
    }
    let p = vec2<i32>(id.xy);
    var value = textureLoad(sum_texture, p, 0) / f32(max(u.sample_count, 1u));
    if (u.renormalize_normals != 0u) {
        let len2 = dot(value.xyz, value.xyz);
        if (len2 > 1e-12) {
            value = vec4<f32>(value.xyz * inverseSqrt(len2), value.w);
        }
    }
    textureStore(resolved, p, value);
}
