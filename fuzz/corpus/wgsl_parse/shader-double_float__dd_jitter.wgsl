// src/shaders/double_float/dd_jitter.wgsl
//
// The absolute-coordinate jitter measurement: a triangle given in Earth-
// centred metres (millions of metres from the origin) seen from a camera
// that moves in millimetre steps. The double-float path subtracts the camera
// in double-float and only then drops to binary32; the raw path subtracts
// binary32 absolute coordinates, whose spacing there is half a metre.
// Appended after the specialised double-float include.

struct CameraPair {
    camera_dd: DDVec3,
    padding: vec2<f32>,
    // The camera's hi words (x, y, z, 0): what a binary32 pipeline holds.
    raw_f32: vec4<f32>,
}

struct Globals {
    view_proj: mat4x4<f32>,
    frame_count: u32,
    width: u32,
    height: u32,
    render_frame: u32,
}

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) color: vec3<f32>,
}

@group(0) @binding(0) var<storage, read> positions: array<DDVec3>;
@group(0) @binding(1) var<storage, read> cameras: array<CameraPair>;
@group(0) @binding(2) var<storage, read_write> measurements: array<vec2<f32>>;
@group(0) @binding(3) var<uniform> globals: Globals;

// A camera-relative residual is small, so its binary32 sum loses nothing
// that matters on screen.
fn local_f32(v: DDVec3) -> vec3<f32> {
    return vec3<f32>(v.x.hi + v.x.lo, v.y.hi + v.y.lo, v.z.hi + v.z.lo);
}

fn raw_position(p: DDVec3) -> vec3<f32> {
    return vec3<f32>(p.x.hi, p.y.hi, p.z.hi);
}

fn screen_y(clip: vec4<f32>) -> f32 {
    return (1.0 - clip.y / clip.w) * 0.5 * f32(globals.height);
}

@vertex
fn vs_dd(@builtin(vertex_index) vertex_index: u32) -> VertexOut {
    let residual = dd_sub_vec3(positions[vertex_index], cameras[globals.render_frame].camera_dd);
    var out: VertexOut;
    out.clip = globals.view_proj * vec4<f32>(local_f32(residual), 1.0);
    out.color = vec3<f32>(0.1, 0.85, 0.35);
    return out;
}

@vertex
fn vs_raw_f32(@builtin(vertex_index) vertex_index: u32) -> VertexOut {
    let local = raw_position(positions[vertex_index]) - cameras[globals.render_frame].raw_f32.xyz;
    var out: VertexOut;
    out.clip = globals.view_proj * vec4<f32>(local, 1.0);
    out.color = vec3<f32>(0.9, 0.15, 0.1);
    return out;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    return vec4<f32>(in.color, 1.0);
}

// One invocation per frame: the first vertex's screen y through both paths.
@compute @workgroup_size(256)
fn measure_jitter(@builtin(global_invocation_id) gid: vec3<u32>) {
    let frame = gid.x;
    if (frame >= globals.frame_count) {
        return;
    }
    let p = positions[0];
    let c = cameras[frame];
    let dd_clip = globals.view_proj * vec4<f32>(local_f32(dd_sub_vec3(p, c.camera_dd)), 1.0);
    let raw_clip = globals.view_proj * vec4<f32>(raw_position(p) - c.raw_f32.xyz, 1.0);
    measurements[frame] = vec2<f32>(screen_y(dd_clip), screen_y(raw_clip));
}
