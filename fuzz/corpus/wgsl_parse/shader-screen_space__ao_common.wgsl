// What both ambient-occlusion kernels share, after the camera block of
// screen_camera.wgsl, the settings block of ssao_settings.wgsl and the hash
// of pixel_hash.wgsl: the G-buffer bindings and the view-space helpers.
// Depth is positive linear view depth (view space looks down -z); 0 is
// background.

@group(0) @binding(0) var depth_tex: texture_2d<f32>;
// The pyramid is bound for kernels that skip empty space; these two read
// the full-resolution depth only.
@group(0) @binding(1) var depth_pyramid: texture_2d<f32>;
@group(0) @binding(2) var normal_tex: texture_2d<f32>;
@group(0) @binding(3) var ao_out: texture_storage_2d<r32float, write>;
@group(0) @binding(4) var<uniform> settings: SsaoSettings;
@group(0) @binding(5) var<uniform> camera: CameraParams;

const TAU: f32 = 6.28318530718;
const BACKGROUND_DEPTH: f32 = 0.000001;

fn view_position(uv: vec2<f32>, depth: f32) -> vec3<f32> {
    let ndc = screen_to_ndc(uv);
    return vec3<f32>(ndc.x / camera.proj_matrix[0][0] * depth, ndc.y / camera.proj_matrix[1][1] * depth, -depth);
}

fn load_normal(pixel: vec2<i32>) -> vec3<f32> {
    return decode_normal(textureLoad(normal_tex, pixel, 0));
}

// The angle by which a pixel turns its sample pattern: drawn from an integer
// hash of the pixel and the seed (pixel_hash.wgsl), so that neighbouring
// pixels search different screen directions whatever the seed, and the
// blur averages them into a pattern that favours no direction.
fn pixel_rotation(p: vec2<u32>, seed: u32) -> f32 {
    return pixel_hash01(p, seed) * TAU;
}

// The surface under a screen position: the depth of its integer pixel,
// rebuilt at that pixel's centre, where the depth was taken. Rebuilding it
// at the sample's own position would lift it off a slanted surface and
// make open ground occlude itself.
struct SurfaceSample {
    depth: f32,
    position: vec3<f32>,
};

fn surface_at_uv(uv: vec2<f32>, size: vec2<u32>) -> SurfaceSample {
    let pixel = min(vec2<u32>(floor(uv * vec2<f32>(size))), size - vec2<u32>(1u));
    let depth = textureLoad(depth_tex, vec2<i32>(pixel), 0).r;
    let centre = pixel_uv(pixel, size);
    return SurfaceSample(depth, view_position(centre, depth));
}

// The pixel a kernel invocation shades: whether it lies in the image and
// holds geometry, and its view position and normal when it does.
struct AoPixel {
    shade: bool,
    pixel: vec2<i32>,
    size: vec2<u32>,
    depth: f32,
    uv: vec2<f32>,
    position: vec3<f32>,
    normal: vec3<f32>,
};

// Background pixels are written unoccluded here; pixels outside the image
// are left alone. Either way the kernel has nothing more to do.
fn begin_ao_pixel(gid: vec3<u32>) -> AoPixel {
    let size = textureDimensions(depth_tex);
    let pixel = vec2<i32>(gid.xy);
    var out = AoPixel(false, pixel, size, 0.0, vec2<f32>(0.0), vec3<f32>(0.0), vec3<f32>(0.0, 0.0, 1.0));
    if (gid.x >= size.x || gid.y >= size.y) {
        return out;
    }
    let d = textureLoad(depth_tex, pixel, 0).r;
    if (d <= BACKGROUND_DEPTH) {
        textureStore(ao_out, pixel, vec4<f32>(1.0, 0.0, 0.0, 0.0));
        return out;
    }
    out.shade = true;
    out.depth = d;
    out.uv = pixel_uv(gid.xy, size);
    out.position = view_position(out.uv, d);
    out.normal = load_normal(pixel);
    return out;
}

fn finish_ao(occlusion: f32) -> f32 {
    return clamp(1.0 - clamp(occlusion * settings.intensity, 0.0, 1.0), settings.ao_min, 1.0);
}
