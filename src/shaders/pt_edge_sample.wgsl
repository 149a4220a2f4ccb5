// The certified shadow-boundary (edge) kernel, appended after the loss and
// shade texts whose declarations it shares. Per host-certified boundary
// event it replays the selected primal sample on the real replay history,
// evaluates the pixel lit and shadowed at the receiver, adds the loss jump
// times the event's weight into three compact sums, and records every input
// and result in an audit the host checks before it trusts the sums.

// One certified boundary event (64 bytes): ids (pixel, frame, sample,
// marker 1), receiver xyz + cell column, normal xyz + cell row, gradient
// weight xyz + unused.
struct InvEdgeEvent {
    words: array<vec4<f32>, 4>,
}

// One audit record the host validates (528 bytes, 33 fields of 16 bytes).
struct InvEdgeAudit {
    words: array<vec4<f32>, 33>,
}

@group(2) @binding(13) var<storage, read> inv_edge_events: array<InvEdgeEvent>;
@group(2) @binding(14) var<storage, read_write> inv_edge_audits: array<InvEdgeAudit>;
// Elements 0, 1 and 2: the f32 bit patterns of the edge gradient sums.
@group(2) @binding(15) var<storage, read_write> inv_edge_sums: array<atomic<u32>>;

// Audit field indices.
const INV_AUDIT_CAMERA_RAY: u32 = 0u;
const INV_AUDIT_CAMERA_HIT: u32 = 1u;
const INV_AUDIT_IBL_RAY: u32 = 2u;
const INV_AUDIT_IBL_ORIGIN: u32 = 3u;
const INV_AUDIT_LIT_LINEAR: u32 = 4u;
const INV_AUDIT_SHADOW_LINEAR: u32 = 5u;
const INV_AUDIT_LOSS_JUMP: u32 = 6u;
const INV_AUDIT_GRADIENT: u32 = 7u;
const INV_AUDIT_RADIANCE_BASE: u32 = 8u;
const INV_AUDIT_RADIANCE_SUN: u32 = 9u;
const INV_AUDIT_RADIANCE_IBL: u32 = 10u;
const INV_AUDIT_TARGET_RAW: u32 = 11u;
const INV_AUDIT_MEAN_LINEAR: u32 = 12u;
const INV_AUDIT_ORIGINAL_LINEAR: u32 = 13u;
const INV_AUDIT_CAMERA_ORIGIN: u32 = 14u;
const INV_AUDIT_CAMERA_RIGHT: u32 = 15u;
const INV_AUDIT_CAMERA_UP: u32 = 16u;
const INV_AUDIT_CAMERA_FORWARD: u32 = 17u;
const INV_AUDIT_CAMERA_PROJECTION: u32 = 18u;
const INV_AUDIT_CAMERA_DIMENSIONS: u32 = 19u;
const INV_AUDIT_SUN_PROVENANCE: u32 = 20u;
const INV_AUDIT_RESERVOIR_PROVENANCE: u32 = 21u;
const INV_AUDIT_SOURCE_SEED: u32 = 22u;
const INV_AUDIT_SOURCE_TERRAIN: u32 = 23u;
const INV_AUDIT_SOURCE_LIGHT_DIRECTION: u32 = 24u;
const INV_AUDIT_SOURCE_LIGHTING: u32 = 25u;
const INV_AUDIT_SOURCE_ENVIRONMENT: u32 = 26u;
const INV_AUDIT_ENVIRONMENT_LOOKUP: u32 = 27u;
const INV_AUDIT_SURFACE_ALBEDO: u32 = 28u;
const INV_AUDIT_SURFACE_WEIGHTS: u32 = 29u;
const INV_AUDIT_SURFACE_TEXELS: u32 = 30u;
const INV_AUDIT_ENVIRONMENT_EFFECTIVE: u32 = 31u;
const INV_AUDIT_SAMPLED_SPECTRUM: u32 = 32u;

// Status bits OR-ed into INV_GRAD_SPARE7 by a rejected record.
const INV_EDGE_BAD_STATE: u32 = 1u;
const INV_EDGE_BAD_JUMP: u32 = 2u;
const INV_EDGE_SHORT_OUTPUT: u32 = 4u;
const INV_EDGE_BAD_CAMERA: u32 = 8u;
const INV_EDGE_BAD_RADIANCE: u32 = 16u;
const INV_EDGE_SUM_OVERFLOW: u32 = 32u;

const INV_EDGE_PI: f32 = 3.14159265;

fn inv_edge_reject(bit: u32) {
    atomicOr(&inv_u32[INV_GRAD_SPARE7], bit);
}

fn inv_edge_write(record: u32, field: u32, value: vec4<f32>) {
    inv_edge_audits[record].words[field] = value;
}

fn inv_edge_write_u32(record: u32, field: u32, value: vec4<u32>) {
    inv_edge_audits[record].words[field] = bitcast<vec4<f32>>(value);
}

fn inv_edge_finite3(v: vec3<f32>) -> bool {
    return inv_is_finite(v.x) && inv_is_finite(v.y) && inv_is_finite(v.z);
}

fn inv_edge_integral_below(v: f32, count: u32) -> bool {
    return inv_is_finite(v) && v >= 0.0 && v == floor(v) && v < f32(count);
}

// A running edge sum that would stop being finite is never stored: the add
// is dropped and reported, so the host sees the fault instead of an
// infinity it might average away.
fn inv_edge_add_scalar(slot: u32, value: f32) {
    var old = atomicLoad(&inv_edge_sums[slot]);
    loop {
        let next = bitcast<f32>(old) + value;
        if (!inv_is_finite(next)) {
            inv_edge_reject(INV_EDGE_SUM_OVERFLOW);
            return;
        }
        let swapped = atomicCompareExchangeWeak(&inv_edge_sums[slot], old, bitcast<u32>(next));
        if (swapped.exchanged) {
            return;
        }
        old = swapped.old_value;
    }
}

// The cosine-weighted direction about n with its phase folded into
// [-pi, pi], the form the host's interval model of the boundary draw uses.
fn inv_edge_cosine_direction(n: vec3<f32>, u1: f32, u2: f32) -> vec3<f32> {
    var phase = 2.0 * INV_EDGE_PI * u2;
    if (phase > INV_EDGE_PI) {
        phase -= 2.0 * INV_EDGE_PI;
    }
    let sgn = select(1.0, -1.0, n.z < 0.0);
    let a = -1.0 / (sgn + n.z);
    let b = n.x * n.y * a;
    let t = vec3<f32>(1.0 + sgn * n.x * n.x * a, sgn * b, -sgn * n.x);
    let bt = vec3<f32>(b, sgn + n.y * n.y * a, -n.y);
    let r = sqrt(u1);
    let local = vec3<f32>(r * cos(phase), r * sin(phase), sqrt(max(0.0, 1.0 - u1)));
    return normalize(local.x * t + local.y * bt + local.z * n);
}

// The environment texel a direction reads (column, row, width, height);
// column and row 0 without a map.
fn inv_edge_environment_lookup(direction: vec3<f32>) -> vec4<u32> {
    let size = terrain.mips.zw;
    if (size.x == 0u || size.y == 0u) {
        return vec4<u32>(0u, 0u, size.x, size.y);
    }
    let d = normalize(direction);
    let u = atan2(d.z, d.x) / (2.0 * INV_EDGE_PI) + 0.5;
    let v = acos(clamp(d.y, -1.0, 1.0)) / INV_EDGE_PI;
    let column = min(u32(u * f32(size.x)), size.x - 1u);
    let row = min(u32(v * f32(size.y)), size.y - 1u);
    return vec4<u32>(column, row, size.x, size.y);
}

// Strictly inside cell (col, row) of the grid, in the kernel's arithmetic.
fn inv_edge_inside_cell(point: vec3<f32>, col: f32, row: f32) -> bool {
    let gx = (point.x - terrain.origin_spacing.x) / terrain.origin_spacing.z;
    let gz = (point.z - terrain.origin_spacing.y) / terrain.origin_spacing.w;
    return inv_is_finite(gx) && inv_is_finite(gz) && gx > col && gx < col + 1.0 && gz > row && gz < row + 1.0;
}

// The radiance the primal's sample `sample` of pixel (px, py) in `frame`
// produced, replayed from the primal stream with every earlier sample's
// draws consumed.
fn inv_edge_replay_sample(pixel: u32, px: u32, py: u32, frame: u32, sample: u32, omega: vec3<f32>,
                          sampled: vec3<f32>) -> vec3<f32> {
    var st = inv_seed(pixel, frame);
    for (var s = 0u; s <= sample; s += 1u) {
        let jx = terrain_tent(xorshift32(&st)) * 0.5;
        let jy = terrain_tent(xorshift32(&st)) * 0.5;
        let ray = inv_cam_ray(px, py, jx, jy);
        let hit = intersect_hybrid(ray);
        if (hit.hit == 0u) {
            if (s == sample) {
                return terrain_effective_environment(ray.direction);
            }
            continue;
        }
        let u1 = xorshift32(&st);
        let u2 = xorshift32(&st);
        if (s < sample) {
            continue;
        }
        let n = hit.normal;
        var albedo = get_surface_properties(hit);
        if (hit.hit_type == HIT_TYPE_TERRAIN) {
            albedo = inv_albedo_taps(hit.point).albedo;
        }
        let nd = max(dot(n, omega), 0.0);
        var vis = 1.0;
        if (nd > 0.0 && lighting.shadows_enabled != 0u &&
            intersect_shadow_ray(Ray(hit.point + n * 1e-3, 1e-3, omega, 1e30), 1e30)) {
            vis = 0.0;
        }
        let d = terrain_cosine_direction(n, u1, u2);
        var env_vis = 1.0;
        if (intersect_ibl_occlusion_ray(Ray(hit.point + n * 1e-3, 1e-3, d, 1e30), 1e30)) {
            env_vis = 0.0;
        }
        return albedo * sampled * nd * vis + albedo * terrain_effective_environment(d) * env_vis;
    }
    return vec3<f32>(0.0);
}

@compute @workgroup_size(256, 1, 1)
fn main_inverse_edge_certified(@builtin(global_invocation_id) gid: vec3<u32>) {
    let flags = inv_params.ctrl.x;
    if ((flags & INV_FLAG_EDGE) == 0u) {
        return;
    }
    let index = inv_flat_index(gid);
    if (index >= inv_params.ctrl.z) {
        return;
    }
    if (index >= arrayLength(&inv_edge_events)) {
        inv_edge_reject(INV_EDGE_BAD_STATE);
        return;
    }
    if (index >= arrayLength(&inv_edge_audits) || arrayLength(&inv_edge_sums) < 3u) {
        inv_edge_reject(INV_EDGE_SHORT_OUTPUT);
        return;
    }

    let event = inv_edge_events[index];
    let ids = bitcast<vec4<u32>>(event.words[0]);
    let pixel = ids.x;
    let frame = ids.y;
    let sample = ids.z;
    let spp = max(terrain.extra.x, 1u);
    let width = uniforms.width;
    let height = uniforms.height;
    if (ids.w != 1u || width == 0u || height == 0u || pixel >= width * height || frame >= inv_params.dims.w ||
        sample >= spp || earth_curvature.enabled != 0u || (terrain.mips.y & 4u) == 0u) {
        inv_edge_reject(INV_EDGE_BAD_STATE);
        return;
    }

    // The host dispatches every record once per replay tile; a record is
    // consumed only while its frame's reservoir snapshot is resident.
    let tile_end = uniforms.frame_index;
    let slots = inv_whist_slots();
    let tile_base = tile_end - tile_end % slots;
    if (frame < tile_base || frame > tile_end) {
        return;
    }

    let wh = inv_v4[inv_whist_index(frame % slots, pixel)].xy;
    let half_h = tan(0.5 * uniforms.cam_fov_y);
    let half_w = uniforms.cam_aspect * half_h;
    let light_dir = lighting.light_dir;
    if (!inv_is_finite(wh.x) || !inv_is_finite(wh.y) || !(wh.x >= 0.0) || !(wh.y >= 0.0) || !(wh.y <= 3.0) ||
        wh.y != floor(wh.y) || !inv_edge_finite3(uniforms.cam_origin) || !inv_edge_finite3(uniforms.cam_right) ||
        !inv_edge_finite3(uniforms.cam_up) || !inv_edge_finite3(uniforms.cam_forward) ||
        !inv_edge_finite3(light_dir) || !(dot(light_dir, light_dir) > 0.0) || !inv_is_finite(uniforms.cam_fov_y) ||
        !inv_is_finite(uniforms.cam_aspect) || !inv_is_finite(uniforms.cam_exposure) || !inv_is_finite(half_h) ||
        !inv_is_finite(half_w) || !(half_h > 0.0) || !(half_w > 0.0) || !inv_is_finite(inv_params.rsv0.x) ||
        !(inv_params.rsv0.x > 0.0) || !inv_is_finite(inv_params.fl.w) || !(inv_params.fl.w > 0.0)) {
        inv_edge_reject(INV_EDGE_BAD_STATE);
        return;
    }

    // The forward pass normalises a reused reservoir's direction twice.
    let reused = wh.y < 3.0;
    var omega = normalize(light_dir);
    if (reused) {
        omega = normalize(omega);
    }
    if (!inv_edge_finite3(omega) || !(dot(omega, omega) > 0.0)) {
        inv_edge_reject(INV_EDGE_BAD_STATE);
        return;
    }

    let column = pixel % width;
    let row = pixel / width;
    inv_edge_write(index, INV_AUDIT_CAMERA_ORIGIN, vec4<f32>(uniforms.cam_origin, uniforms.cam_fov_y));
    inv_edge_write(index, INV_AUDIT_CAMERA_RIGHT, vec4<f32>(uniforms.cam_right, uniforms.cam_aspect));
    inv_edge_write(index, INV_AUDIT_CAMERA_UP, vec4<f32>(uniforms.cam_up, uniforms.cam_exposure));
    inv_edge_write(index, INV_AUDIT_CAMERA_FORWARD, vec4<f32>(uniforms.cam_forward, 0.0));
    inv_edge_write(index, INV_AUDIT_CAMERA_PROJECTION, vec4<f32>(0.0, 0.0, half_h, half_w));
    inv_edge_write_u32(index, INV_AUDIT_CAMERA_DIMENSIONS, vec4<u32>(width, height, column, row));

    // The boundary's environment draws, keyed apart from the primal stream.
    var env_state = terrain_hash(inv_seed(pixel, frame) ^ terrain_hash(sample) ^ 0xa511e9b3u);
    if (env_state == 0u) {
        env_state = 0x6d2b79f5u;
    }
    let u1 = xorshift32(&env_state);
    let u2 = xorshift32(&env_state);

    inv_edge_write(index, INV_AUDIT_SUN_PROVENANCE, vec4<f32>(omega, select(0.0, 1.0, reused)));
    inv_edge_write(index, INV_AUDIT_RESERVOIR_PROVENANCE, vec4<f32>(wh.x, wh.y, u1, u2));
    inv_edge_write_u32(index, INV_AUDIT_SOURCE_SEED, vec4<u32>(uniforms.seed_hi, uniforms.seed_lo, frame, sample));
    inv_edge_write_u32(index, INV_AUDIT_SOURCE_TERRAIN,
                       vec4<u32>(terrain.dims.x, terrain.dims.y, terrain.mips.y, terrain.mips.z));
    inv_edge_write(index, INV_AUDIT_SOURCE_LIGHT_DIRECTION, vec4<f32>(light_dir, 0.0));
    inv_edge_write(index, INV_AUDIT_SOURCE_LIGHTING, vec4<f32>(lighting.light_color, terrain.albedo_pad.w));
    inv_edge_write(index, INV_AUDIT_SOURCE_ENVIRONMENT, vec4<f32>(terrain.h_params.w, f32(terrain.mips.w), 0.0, 0.0));

    if ((flags & INV_FLAG_EDGE_PROBE) != 0u) {
        return;
    }

    let receiver = event.words[1];
    let normal = event.words[2];
    let grad_weight = event.words[3].xyz;
    let spacing = terrain.origin_spacing.zw;
    if (!inv_edge_finite3(receiver.xyz) || !inv_edge_finite3(normal.xyz) || !inv_edge_finite3(grad_weight) ||
        !inv_edge_integral_below(receiver.w, terrain.dims.z) || !inv_edge_integral_below(normal.w, terrain.dims.w) ||
        !inv_is_finite(spacing.x) || !inv_is_finite(spacing.y) || !(spacing.x > 0.0) || !(spacing.y > 0.0) ||
        !inv_edge_inside_cell(receiver.xyz, receiver.w, normal.w) || !(dot(normal.xyz, normal.xyz) > 0.0)) {
        inv_edge_reject(INV_EDGE_BAD_STATE);
        return;
    }
    let p = receiver.xyz;
    let n = normal.xyz;

    let delta = p - uniforms.cam_origin;
    if (!inv_edge_finite3(delta) || all(delta == vec3<f32>(0.0))) {
        inv_edge_reject(INV_EDGE_BAD_CAMERA);
        return;
    }
    // Through the camera basis as uploaded, not assumed orthonormal.
    let right = uniforms.cam_right;
    let up = uniforms.cam_up;
    let forward = uniforms.cam_forward;
    let c = cross(right, up);
    let determinant = dot(forward, c);
    let pz = dot(delta, c);
    let px = dot(delta, cross(up, forward));
    let py = dot(delta, cross(forward, right));
    let ndc_x = (px / pz) / half_w;
    let ndc_y = (py / pz) / half_h;
    let jx = ((ndc_x + 1.0) * 0.5) * f32(width) - (f32(column) + 0.5);
    let jy = ((1.0 - ndc_y) * 0.5) * f32(height) - (f32(row) + 0.5);
    if (!inv_is_finite(determinant) || determinant == 0.0 || !inv_is_finite(pz) || !(pz / determinant > 0.0) ||
        !inv_is_finite(jx) || !inv_is_finite(jy) || !(jx > -0.5) || !(jx < 0.5) || !(jy > -0.5) || !(jy < 0.5)) {
        inv_edge_reject(INV_EDGE_BAD_CAMERA);
        return;
    }
    inv_edge_write(index, INV_AUDIT_CAMERA_PROJECTION, vec4<f32>(jx, jy, half_h, half_w));

    let camera_ray = inv_cam_ray(column, row, jx, jy);
    let camera_hit = intersect_hybrid(camera_ray);
    let hit_flag = select(0.0, 1.0, camera_hit.hit != 0u);
    inv_edge_write(index, INV_AUDIT_CAMERA_RAY, vec4<f32>(camera_ray.direction, hit_flag));
    inv_edge_write(index, INV_AUDIT_CAMERA_HIT, vec4<f32>(camera_hit.point, camera_hit.t));
    if (camera_hit.hit == 0u || !inv_edge_finite3(camera_ray.direction) || !inv_edge_finite3(camera_hit.point) ||
        !inv_is_finite(camera_hit.t) || !inv_edge_inside_cell(camera_hit.point, receiver.w, normal.w)) {
        inv_edge_reject(INV_EDGE_BAD_CAMERA);
        return;
    }

    let spectrum = lighting.light_color * terrain_sun_transmittance(omega.y);
    var sampled = spectrum;
    if (reused) {
        let baseline = min(spectrum.x, min(spectrum.y, spectrum.z));
        let residual = max(spectrum - vec3<f32>(baseline), vec3<f32>(0.0));
        sampled = vec3<f32>(baseline) + terrain_channel_mask(u32(wh.y)) * residual * wh.x;
    }
    let replayed = inv_edge_replay_sample(pixel, column, row, frame, sample, omega, sampled);

    let ibl_direction = inv_edge_cosine_direction(n, u1, u2);
    let ibl_origin = p + n * 1e-3;
    let occluded = intersect_ibl_occlusion_ray(Ray(ibl_origin, 1e-3, ibl_direction, 1e30), 1e30);
    let taps = inv_albedo_taps(p);
    let env = terrain_effective_environment(ibl_direction);
    let nd = max(dot(n, omega), 0.0);
    let ibl = taps.albedo * env * select(1.0, 0.0, occluded);
    inv_edge_write(index, INV_AUDIT_IBL_RAY, vec4<f32>(ibl_direction, select(0.0, 1.0, occluded)));
    inv_edge_write(index, INV_AUDIT_IBL_ORIGIN, vec4<f32>(ibl_origin, 0.0));
    inv_edge_write(index, INV_AUDIT_SURFACE_ALBEDO, vec4<f32>(taps.albedo, nd));
    inv_edge_write(index, INV_AUDIT_SURFACE_WEIGHTS, taps.weights);
    inv_edge_write_u32(index, INV_AUDIT_SURFACE_TEXELS, taps.ids);
    inv_edge_write_u32(index, INV_AUDIT_ENVIRONMENT_LOOKUP, inv_edge_environment_lookup(ibl_direction));
    inv_edge_write(index, INV_AUDIT_ENVIRONMENT_EFFECTIVE, vec4<f32>(env, 0.0));
    inv_edge_write(index, INV_AUDIT_SAMPLED_SPECTRUM, vec4<f32>(sampled, 0.0));

    let sun = taps.albedo * sampled * nd;
    let inv_rfs = inv_params.rsv0.x * inv_params.fl.w;
    let mean = inv_v4[inv_mean_index(pixel)].xyz;
    let base = mean - replayed * inv_rfs;
    let target_raw = textureLoad(inv_target_tex, vec2<i32>(i32(column), i32(row)), 0).xyz;
    inv_edge_write(index, INV_AUDIT_TARGET_RAW, vec4<f32>(target_raw, 0.0));
    inv_edge_write(index, INV_AUDIT_MEAN_LINEAR, vec4<f32>(mean, 0.0));
    inv_edge_write(index, INV_AUDIT_ORIGINAL_LINEAR, vec4<f32>(replayed, 0.0));
    inv_edge_write(index, INV_AUDIT_RADIANCE_BASE, vec4<f32>(base, inv_rfs));
    inv_edge_write(index, INV_AUDIT_RADIANCE_SUN, vec4<f32>(sun, 0.0));
    inv_edge_write(index, INV_AUDIT_RADIANCE_IBL, vec4<f32>(ibl, select(1.0, 0.0, occluded)));

    let lit_linear = base + (sun + ibl) * inv_rfs;
    let shadow_linear = base + ibl * inv_rfs;
    let lit = inv_pixel_loss(lit_linear, target_raw, uniforms.cam_exposure, inv_params.fl.x).value;
    let shadow = inv_pixel_loss(shadow_linear, target_raw, uniforms.cam_exposure, inv_params.fl.x).value;
    // The host divides every scalar gradient by the replicate count; the
    // division by rsv0.x (1 / R) cancels that averaging for the edge term.
    let jump = (lit - shadow) * inv_params.fl.z / inv_params.rsv0.x;
    let gradient = jump * grad_weight;
    inv_edge_write(index, INV_AUDIT_LIT_LINEAR, vec4<f32>(lit_linear, 0.0));
    inv_edge_write(index, INV_AUDIT_SHADOW_LINEAR, vec4<f32>(shadow_linear, 0.0));
    inv_edge_write(index, INV_AUDIT_LOSS_JUMP, vec4<f32>(lit, shadow, jump, 0.0));
    inv_edge_write(index, INV_AUDIT_GRADIENT, vec4<f32>(gradient, 0.0));

    if (!inv_edge_finite3(ibl_direction) || !inv_edge_finite3(ibl_origin) || !inv_edge_finite3(mean) ||
        !inv_edge_finite3(replayed) || !inv_edge_finite3(lit_linear) || !inv_edge_finite3(shadow_linear) ||
        !inv_is_finite(lit) || !inv_is_finite(shadow)) {
        inv_edge_reject(INV_EDGE_BAD_RADIANCE);
        return;
    }
    if (!inv_is_finite(jump) || !inv_edge_finite3(gradient)) {
        inv_edge_reject(INV_EDGE_BAD_JUMP);
        return;
    }

    inv_add_scalar(INV_GRAD_EDGE_MASS, abs(jump));
    inv_edge_add_scalar(0u, gradient.x);
    inv_edge_add_scalar(1u, gradient.y);
    inv_edge_add_scalar(2u, gradient.z);
}
