// src/shaders/vector/point_instanced.wgsl
//
// Instanced point sprites: every point is a four-vertex strip, a square
// centred on the point whose side spans its size in pixels along the
// target's longer dimension. The fragment stages shade it as an
// anti-aliased disc, a sphere impostor or an atlas sprite (fs_main), write
// pick ids over the whole square (fs_pick), accumulate weighted blended
// transparency (fs_oit) or draw a soft square (fs_shape_main).

struct PointUniform {
    transform: mat4x4<f32>,
    viewport_size: vec2<f32>,
    pixel_scale: f32,
    debug_mode: u32,
    atlas_size: vec2<f32>,
    enable_clip_w_scaling: u32,
    _pad: u32,
    depth_range: vec2<f32>,
    shape_mode: u32,
    lod_threshold: f32,
}

struct PickUniform {
    pick_id: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
}

@group(0) @binding(0) var<uniform> points: PointUniform;
@group(0) @binding(1) var atlas: texture_2d<f32>;
@group(0) @binding(2) var atlas_sampler: sampler;
@group(0) @binding(3) var<uniform> pick: PickUniform;

const SHAPE_TEXTURE: u32 = 4u;
const SHAPE_SPHERE: u32 = 5u;

struct PointInstance {
    @location(0) position: vec2<f32>,
    @location(1) size: f32,
    @location(2) color: vec4<f32>,
    @location(3) rotation: f32,
    @location(4) atlas_offset: vec2<f32>,
}

struct VsOut {
    @builtin(position) position: vec4<f32>,
    @location(0) color: vec4<f32>,
    @location(1) size: f32,
    // The fragment's place in the sprite, [-1, 1] on both axes, unrotated.
    @location(2) local: vec2<f32>,
    @location(3) atlas_uv: vec2<f32>,
    @location(4) @interpolate(flat) instance: u32,
    @location(5) depth: f32,
}

@vertex
fn vs_main(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32, in: PointInstance) -> VsOut {
    let half = in.size / points.pixel_scale / 2.0;
    let right = (vertex & 2u) != 0u;
    let up = (vertex & 1u) != 0u;
    let corner = vec2<f32>(select(-1.0, 1.0, right), select(-1.0, 1.0, up));
    var offset = corner * half;
    if (abs(in.rotation) > 0.001) {
        let c = cos(in.rotation);
        let s = sin(in.rotation);
        offset = vec2<f32>(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
    }
    let clip = points.transform * vec4<f32>(in.position + offset, 0.0, 1.0);
    var out: VsOut;
    out.position = clip;
    out.color = in.color;
    out.size = in.size;
    out.local = corner;
    // A 10 x 10 atlas: each sprite spans a tenth of it on both axes.
    out.atlas_uv = in.atlas_offset + vec2<f32>(select(0.0, 1.0, right), select(0.0, 1.0, up)) * 0.1;
    out.instance = instance;
    out.depth = clip.z / clip.w;
    return out;
}

fn soft_disc(local: vec2<f32>, size: f32) -> f32 {
    return 1.0 - smoothstep(1.0 - 2.0 / size, 1.0, length(local));
}

fn gamma_encoded(color: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(pow(max(color.rgb, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.2)), color.a);
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
    var color = in.color;
    let r = length(in.local);
    if (points.shape_mode == SHAPE_SPHERE && in.size >= points.lod_threshold) {
        if (r > 1.0) {
            discard;
        }
        let normal = normalize(vec3<f32>(in.local, sqrt(max(0.0, 1.0 - r * r))));
        let lit = 0.3 + 0.7 * max(0.0, dot(normal, normalize(vec3<f32>(0.5, 0.5, 1.0))));
        color = vec4<f32>(color.rgb * lit, color.a);
    } else if (points.atlas_size.x > 1.0 && points.shape_mode == SHAPE_TEXTURE) {
        color = color * textureSampleLevel(atlas, atlas_sampler, in.atlas_uv, 0.0);
    } else {
        color.a = color.a * soft_disc(in.local, in.size);
    }
    if ((points.debug_mode & 1u) != 0u && max(abs(in.local.x), abs(in.local.y)) > 0.9) {
        color = vec4<f32>(1.0, 0.0, 0.0, 1.0);
    }
    if ((points.debug_mode & 4u) != 0u) {
        color = vec4<f32>(in.depth, 0.5, 1.0 - in.depth, color.a);
    }
    if (color.a < 0.01) {
        discard;
    }
    return gamma_encoded(color);
}

@fragment
fn fs_pick(in: VsOut) -> @location(0) u32 {
    return pick.pick_id + in.instance;
}

struct OitOut {
    @location(0) accum: vec4<f32>,
    @location(1) reveal: f32,
}

@fragment
fn fs_oit(in: VsOut) -> OitOut {
    var mask = soft_disc(in.local, in.size);
    if (points.shape_mode == SHAPE_SPHERE) {
        mask = select(0.0, 1.0, length(in.local) <= 1.0);
    }
    let a = in.color.a * mask;
    var out: OitOut;
    out.accum = vec4<f32>(in.color.rgb * a, a);
    out.reveal = a;
    return out;
}

@fragment
fn fs_shape_main(in: VsOut) -> @location(0) vec4<f32> {
    let edge = max(abs(in.local.x), abs(in.local.y));
    let a = in.color.a * (1.0 - smoothstep(1.0 - 2.0 / in.size, 1.0, edge));
    if (a < 0.01) {
        discard;
    }
    return gamma_encoded(vec4<f32>(in.color.rgb, a));
}
