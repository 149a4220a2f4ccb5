// Separable bilateral blur of the ambient occlusion: neighbours across a
// depth step or a crease weigh little, so the blur smooths the kernels'
// noise without bleeding occlusion over silhouettes.

struct BlurSettings {
    blur_radius: u32,
    depth_sigma: f32,
    normal_sigma: f32,
    _pad: u32,
};

@group(0) @binding(0) var ao_in: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_2d<f32>;
@group(0) @binding(2) var normal_tex: texture_2d<f32>;
@group(0) @binding(3) var ao_out: texture_storage_2d<r32float, write>;
@group(0) @binding(4) var<uniform> blur: BlurSettings;

fn normal_at(pixel: vec2<i32>) -> vec3<f32> {
    return normalize(textureLoad(normal_tex, pixel, 0).xyz * 2.0 - 1.0);
}

fn blur_along(gid: vec3<u32>, axis: vec2<i32>) {
    let size = vec2<i32>(textureDimensions(ao_in));
    let pixel = vec2<i32>(gid.xy);
    if (pixel.x >= size.x || pixel.y >= size.y) {
        return;
    }
    let centre_depth = textureLoad(depth_tex, pixel, 0).r;
    let centre_normal = normal_at(pixel);
    let radius = i32(blur.blur_radius);
    let depth_var = 2.0 * blur.depth_sigma * blur.depth_sigma;
    let normal_var = 2.0 * blur.normal_sigma * blur.normal_sigma;
    let distance_var = 2.0 * f32(max(radius, 1) * max(radius, 1));
    var sum = textureLoad(ao_in, pixel, 0).r;
    var weights = 1.0;
    for (var k = -radius; k <= radius; k = k + 1) {
        let q = pixel + axis * k;
        if (k == 0 || q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y) {
            continue;
        }
        let dd = abs(centre_depth - textureLoad(depth_tex, q, 0).r);
        let dn = 1.0 - max(0.0, dot(centre_normal, normal_at(q)));
        let w = exp(-dd * dd / depth_var) * exp(-dn * dn / normal_var) * exp(-f32(k * k) / distance_var);
        sum = sum + w * textureLoad(ao_in, q, 0).r;
        weights = weights + w;
    }
    textureStore(ao_out, pixel, vec4<f32>(sum / weights, 0.0, 0.0, 0.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_blur_h(@builtin(global_invocation_id) gid: vec3<u32>) {
    blur_along(gid, vec2<i32>(1, 0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_blur_v(@builtin(global_invocation_id) gid: vec3<u32>) {
    blur_along(gid, vec2<i32>(0, 1));
}
