// The inverse renderer's shared declarations and its bookkeeping and loss
// kernels, appended to the hybrid kernel (whose uniforms, terrain bindings
// and helpers it uses): the parameter block, the two state arrays every
// inverse kernel shares, gradient sums by compare-exchange, the state
// clears, the reservoir weight snapshot, the replicate-mean image and the
// per-pixel loss with its adjoint.

struct InvParams {
    // Albedo texel width, texel height, texel count, frames per chain.
    dims: vec4<u32>,
    // x flags, y reservoir history slots.
    ctrl: vec4<u32>,
    // Unit-intensity sun colour, sun intensity.
    sunv: vec4<f32>,
    // x structural weight, y reserved, z 1 / pixels, w 1 / (frames * spp).
    fl: vec4<f32>,
    // x 1 / replicate count, y replicate ordinal.
    rsv0: vec4<f32>,
    rsv1: vec4<f32>,
}

struct InvPixelLoss {
    value: f32,
    adjoint: vec3<f32>,
}

@group(0) @binding(2) var<uniform> inv_params: InvParams;
// [0, P) adjoints, then K reservoir snapshot slots of P, then the
// replicate-mean image.
@group(2) @binding(11) var<storage, read_write> inv_v4: array<vec4<f32>>;
// Eight scalar slots, P per-pixel losses, four words per albedo texel; all
// f32 bit patterns.
@group(2) @binding(12) var<storage, read_write> inv_u32: array<atomic<u32>>;
@group(3) @binding(8) var inv_target_tex: texture_2d<f32>;
@group(3) @binding(9) var inv_aov_normal_tex: texture_2d<f32>;
@group(3) @binding(10) var inv_aov_depth_tex: texture_2d<f32>;

const INV_FLAG_SPATIAL: u32 = 1u;
const INV_FLAG_EDGE: u32 = 2u;
const INV_FLAG_SCORE: u32 = 4u;
const INV_FLAG_MEAN_LOSS: u32 = 8u;
const INV_FLAG_EDGE_PROBE: u32 = 16u;

const INV_GRAD_SUN_X: u32 = 0u;
const INV_GRAD_SUN_Y: u32 = 1u;
const INV_GRAD_SUN_Z: u32 = 2u;
const INV_GRAD_INTENSITY: u32 = 3u;
const INV_GRAD_TURBIDITY: u32 = 4u;
const INV_GRAD_EDGE_MASS: u32 = 5u;
const INV_GRAD_NONFINITE: u32 = 6u;
const INV_GRAD_SPARE7: u32 = 7u;

// One-dimensional dispatches put 65535 workgroups of 256 in a row.
const INV_DISPATCH_X: u32 = 16776960u;
const INV_NO_TEXEL: u32 = 0xFFFFFFFFu;

fn inv_flat_index(gid: vec3<u32>) -> u32 {
    return gid.y * INV_DISPATCH_X + gid.x;
}

fn inv_pixel_count() -> u32 {
    return uniforms.width * uniforms.height;
}

fn inv_whist_slots() -> u32 {
    return max(inv_params.ctrl.y, 1u);
}

fn inv_whist_index(slot: u32, pix: u32) -> u32 {
    return inv_pixel_count() * (slot + 1u) + pix;
}

fn inv_mean_index(pix: u32) -> u32 {
    return inv_pixel_count() * (inv_whist_slots() + 1u) + pix;
}

fn inv_u32_loss_base() -> u32 {
    return 8u;
}

fn inv_u32_alb_base() -> u32 {
    return 8u + inv_pixel_count();
}

// The forward estimator's random stream of (seed, pixel, frame): the replay
// draws the numbers the primal drew without storing them.
fn inv_seed(gpix: u32, frame: u32) -> u32 {
    var st = terrain_hash(uniforms.seed_hi ^ uniforms.seed_lo ^ terrain_hash(gpix) ^ terrain_hash(frame + 1u));
    if (st == 0u) {
        st = 0x6D2B79F5u;
    }
    return st;
}

fn inv_center_dir(gx: u32, gy: u32) -> vec3<f32> {
    return inv_cam_ray(gx, gy, 0.0, 0.0).direction;
}

fn inv_cam_ray(gx: u32, gy: u32, jx: f32, jy: f32) -> Ray {
    let half_h = tan(0.5 * uniforms.cam_fov_y);
    let half_w = uniforms.cam_aspect * half_h;
    let ndc_x = ((f32(gx) + 0.5 + jx) / f32(uniforms.width)) * 2.0 - 1.0;
    let ndc_y = (1.0 - (f32(gy) + 0.5 + jy) / f32(uniforms.height)) * 2.0 - 1.0;
    let d = normalize(vec3<f32>(ndc_x * half_w, ndc_y * half_h, -1.0));
    let direction = normalize(d.x * uniforms.cam_right + d.y * uniforms.cam_up - d.z * uniforms.cam_forward);
    return Ray(uniforms.cam_origin, 1e-3, direction, 1e30);
}

fn inv_reinhard(c: vec3<f32>, exposure: f32) -> vec3<f32> {
    let e = c * exposure;
    return e / (vec3<f32>(1.0) + e);
}

fn inv_srgb(x: f32) -> f32 {
    if (x <= 0.0031308) {
        return 12.92 * x;
    }
    return 1.055 * pow(max(x, 1e-8), 1.0 / 2.4) - 0.055;
}

fn inv_srgb_d(x: f32) -> f32 {
    if (x <= 0.0031308) {
        return 12.92;
    }
    return 1.055 * (1.0 / 2.4) * pow(max(x, 1e-8), 1.0 / 2.4 - 1.0);
}

fn inv_srgb3(c: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(inv_srgb(c.x), inv_srgb(c.y), inv_srgb(c.z));
}

fn inv_is_finite(v: f32) -> bool {
    return (bitcast<u32>(v) & 0x7F800000u) != 0x7F800000u;
}

// An exact f32 sum on one word: no fixed point, so large images cannot
// overflow it; the result depends on the order of the additions.
fn inv_cas_add(idx: u32, v: f32) {
    var old = atomicLoad(&inv_u32[idx]);
    loop {
        let next = bitcast<u32>(bitcast<f32>(old) + v);
        let swapped = atomicCompareExchangeWeak(&inv_u32[idx], old, next);
        if (swapped.exchanged) {
            break;
        }
        old = swapped.old_value;
    }
}

// A non-finite contribution is dropped and counted instead.
fn inv_add_scalar(idx: u32, v: f32) {
    if (!inv_is_finite(v)) {
        inv_cas_add(INV_GRAD_NONFINITE, 1.0);
        return;
    }
    inv_cas_add(idx, v);
}

fn inv_add_albedo(texel: u32, g: vec3<f32>) {
    if (texel == INV_NO_TEXEL || texel >= inv_params.dims.z) {
        return;
    }
    if (!inv_is_finite(g.x) || !inv_is_finite(g.y) || !inv_is_finite(g.z)) {
        inv_cas_add(INV_GRAD_NONFINITE, 1.0);
        return;
    }
    let base = inv_u32_alb_base() + 4u * texel;
    inv_cas_add(base, g.x);
    inv_cas_add(base + 1u, g.y);
    inv_cas_add(base + 2u, g.z);
}

// The loss of one pixel in tone-mapped sRGB and its derivative with respect
// to the linear radiance; neither is divided by the pixel count.
fn inv_pixel_loss(lin: vec3<f32>, target_raw: vec3<f32>, exposure: f32, struct_weight: f32) -> InvPixelLoss {
    let tm = inv_reinhard(lin, exposure);
    let cur = inv_srgb3(tm);
    let tgt = inv_srgb3(target_raw);
    let diff = cur - tgt;
    let lum = vec3<f32>(0.2126, 0.7152, 0.0722);
    let ld = dot(lum, diff);
    let value = dot(diff, diff) / 3.0 + struct_weight * ld * ld;
    var adj = (2.0 / 3.0) * diff + 2.0 * struct_weight * ld * lum;
    adj *= vec3<f32>(inv_srgb_d(tm.x), inv_srgb_d(tm.y), inv_srgb_d(tm.z));
    let denom = vec3<f32>(1.0) + exposure * lin;
    adj *= vec3<f32>(exposure) / (denom * denom);
    return InvPixelLoss(value, adj);
}

fn inv_empty_statistics() -> TerrainStatistics {
    return TerrainStatistics(0.0, 0.0, 0u, 0u, vec4<u32>(0u), vec4<u32>(0u));
}

// Each replicate is its own reservoir chain; the gradients stay.
@compute @workgroup_size(256, 1, 1)
fn main_inverse_clear(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = inv_flat_index(gid);
    if (i >= inv_pixel_count()) {
        return;
    }
    accum_hdr[i] = vec4<f32>(0.0);
    terrain_reservoirs_prev[i] = terrain_empty_reservoir();
    terrain_welford[i] = inv_empty_statistics();
}

// Once per evaluation, so that gradients sum over the replicate set.
@compute @workgroup_size(256, 1, 1)
fn main_inv_clear_grad(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = inv_flat_index(gid);
    if (i >= 8u + inv_pixel_count() + 4u * inv_params.dims.z) {
        return;
    }
    atomicStore(&inv_u32[i], 0u);
}

// The random stream is a pure function of (seed, pixel, frame): a chain
// re-run from cleared reservoirs retraces the forward sweep.
@compute @workgroup_size(256, 1, 1)
fn main_inv_replay_clear(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = inv_flat_index(gid);
    if (i >= inv_pixel_count()) {
        return;
    }
    terrain_reservoirs_prev[i] = terrain_empty_reservoir();
}

// The weight and channel the frame's shading used, taken after the primal
// clamped the history and before the temporal merge overwrites it.
@compute @workgroup_size(256, 1, 1)
fn main_inv_wsnap(@builtin(global_invocation_id) gid: vec3<u32>) {
    let pix = inv_flat_index(gid);
    if (pix >= inv_pixel_count()) {
        return;
    }
    let r = terrain_reservoirs_prev[pix];
    let spectral = (terrain.mips.y & 4u) != 0u;
    let valid = spectral && uniforms.frame_index > 0u && r.m > 0u && r.weight > 0.0 && r.target_pdf > 0.0 &&
                r.sample.light_type == 1u && r.sample.light_index < 3u;
    let slot = uniforms.frame_index % inv_whist_slots();
    var snapshot = vec4<f32>(1.0, 3.0, 0.0, 0.0);
    if (valid) {
        snapshot = vec4<f32>(clamp(r.weight, 0.0, TERRAIN_RESTIR_W_CAP), f32(r.sample.light_index), 0.0, 0.0);
    }
    inv_v4[inv_whist_index(slot, pix)] = snapshot;
}

fn inv_accumulated_mean(pix: u32) -> vec3<f32> {
    let a = accum_hdr[pix];
    return a.xyz / max(a.w, 1e-8);
}

// The first replicate overwrites the mean, so it needs no clear.
@compute @workgroup_size(256, 1, 1)
fn main_inv_accum_mean(@builtin(global_invocation_id) gid: vec3<u32>) {
    let pix = inv_flat_index(gid);
    if (pix >= inv_pixel_count()) {
        return;
    }
    let weighted = vec4<f32>(inv_accumulated_mean(pix) * inv_params.rsv0.x, 0.0);
    let idx = inv_mean_index(pix);
    if (inv_params.rsv0.y < 0.5) {
        inv_v4[idx] = weighted;
    } else {
        inv_v4[idx] = inv_v4[idx] + weighted;
    }
}

@compute @workgroup_size(8, 8, 1)
fn main_inverse_loss(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
    let gpix = gid.y * uniforms.width + gid.x;
    var lin = inv_accumulated_mean(gpix);
    if ((inv_params.ctrl.x & INV_FLAG_MEAN_LOSS) != 0u) {
        lin = inv_v4[inv_mean_index(gpix)].xyz;
    }
    let target_raw = textureLoad(inv_target_tex, vec2<i32>(i32(gid.x), i32(gid.y)), 0).xyz;
    let loss = inv_pixel_loss(lin, target_raw, uniforms.cam_exposure, inv_params.fl.x);
    atomicStore(&inv_u32[inv_u32_loss_base() + gpix], bitcast<u32>(loss.value));
    inv_v4[gpix] = vec4<f32>(loss.adjoint * inv_params.fl.z, 0.0);
}
