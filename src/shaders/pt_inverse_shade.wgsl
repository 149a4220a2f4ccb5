// The adjoint of the terrain estimator's direct-sun and environment
// shading, replayed from the primal's own random stream, and the two
// likelihood-score passes of spectral reservoir reuse. Visibility is held
// fixed here: the gradient of moving shadow boundaries is the edge kernel's.

struct InvSpectralState {
    spectrum: vec3<f32>,
    unit_spectrum: vec3<f32>,
    baseline: f32,
    baseline_unit: f32,
    d_spectrum_tau: vec3<f32>,
    d_baseline_tau: f32,
    d_spectrum_wy: vec3<f32>,
    d_baseline_wy: f32,
    probabilities: vec3<f32>,
    dlogq_tau: vec3<f32>,
    dlogq_wy: vec3<f32>,
}

// The albedo of a terrain point with the texels it was read from and their
// weights; a texel the map does not cover (alpha below 1, or no map) is
// INV_NO_TEXEL.
struct InvAlbedoTaps {
    albedo: vec3<f32>,
    ids: vec4<u32>,
    weights: vec4<f32>,
}

const INV_ATMOS_BETA: vec3<f32> = vec3<f32>(0.10, 0.16, 0.26);
const INV_ATMOS_HAZE: f32 = 0.12;

fn inv_texel_id(x: u32, z: u32) -> u32 {
    let texel = textureLoad(terrain_albedo_tex, vec2<i32>(i32(x), i32(z)), 0);
    if (texel.w < 1.0) {
        return INV_NO_TEXEL;
    }
    return z * terrain.dims.x + x;
}

fn inv_albedo_taps(point: vec3<f32>) -> InvAlbedoTaps {
    var taps = InvAlbedoTaps(terrain_albedo_at(point), vec4<u32>(INV_NO_TEXEL), vec4<f32>(0.0));
    if ((terrain.mips.y & 2u) == 0u) {
        return taps;
    }
    let last = vec2<f32>(f32(terrain.dims.x - 1u), f32(terrain.dims.y - 1u));
    let tx = clamp((point.x - terrain.origin_spacing.x) / terrain.origin_spacing.z, 0.0, last.x);
    let tz = clamp((point.z - terrain.origin_spacing.y) / terrain.origin_spacing.w, 0.0, last.y);
    if (terrain.extra.z == 0u) {
        taps.ids.x = inv_texel_id(min(u32(floor(tx + 0.5)), terrain.dims.x - 1u),
                                  min(u32(floor(tz + 0.5)), terrain.dims.y - 1u));
        taps.weights.x = 1.0;
        return taps;
    }
    let x0 = u32(floor(tx));
    let z0 = u32(floor(tz));
    let x1 = min(x0 + 1u, terrain.dims.x - 1u);
    let z1 = min(z0 + 1u, terrain.dims.y - 1u);
    let fx = tx - f32(x0);
    let fz = tz - f32(z0);
    taps.ids = vec4<u32>(inv_texel_id(x0, z0), inv_texel_id(x1, z0), inv_texel_id(x0, z1), inv_texel_id(x1, z1));
    taps.weights = vec4<f32>((1.0 - fx) * (1.0 - fz), fx * (1.0 - fz), (1.0 - fx) * fz, fx * fz);
    return taps;
}

fn inv_env_haze() -> f32 {
    return 1.0 + INV_ATMOS_HAZE * (terrain_turbidity() - 1.0);
}

// Channel m of v, m the smallest channel of the spectrum (ties to the lower).
fn inv_channel(v: vec3<f32>, m: u32) -> f32 {
    if (m == 0u) {
        return v.x;
    }
    if (m == 1u) {
        return v.y;
    }
    return v.z;
}

// The sun spectrum after the air and its derivatives with respect to the
// turbidity and the sun's height, with the forward kernel's channel
// proposal and the derivatives of its logarithm.
fn inv_spectral_state() -> InvSpectralState {
    var s: InvSpectralState;
    let omega = normalize(lighting.light_dir);
    let tau = terrain_turbidity();
    let wy = max(omega.y, 0.05);
    let t = terrain_sun_transmittance(omega.y);
    let dt_tau = -INV_ATMOS_BETA * (1.0 / wy) * t;
    var dt_wy = vec3<f32>(0.0);
    if (omega.y > 0.05) {
        dt_wy = INV_ATMOS_BETA * (tau - 1.0) * t / (wy * wy);
    }
    s.unit_spectrum = inv_params.sunv.xyz * t;
    s.spectrum = lighting.light_color * t;
    s.d_spectrum_tau = lighting.light_color * dt_tau;
    s.d_spectrum_wy = lighting.light_color * dt_wy;
    let sp = s.spectrum;
    var m = 2u;
    if (sp.x <= sp.y && sp.x <= sp.z) {
        m = 0u;
    } else if (sp.y <= sp.z) {
        m = 1u;
    }
    s.baseline = inv_channel(s.spectrum, m);
    s.baseline_unit = inv_channel(s.unit_spectrum, m);
    s.d_baseline_tau = inv_channel(s.d_spectrum_tau, m);
    s.d_baseline_wy = inv_channel(s.d_spectrum_wy, m);
    let lum = vec3<f32>(0.2126, 0.7152, 0.0722);
    let residual = max(s.spectrum - vec3<f32>(s.baseline), vec3<f32>(0.0));
    let active_mask = select(vec3<f32>(0.0), vec3<f32>(1.0), residual > vec3<f32>(0.0));
    let weights = lum * residual;
    let dweights_tau = lum * (s.d_spectrum_tau - vec3<f32>(s.d_baseline_tau)) * active_mask;
    let dweights_wy = lum * (s.d_spectrum_wy - vec3<f32>(s.d_baseline_wy)) * active_mask;
    let total = weights.x + weights.y + weights.z;
    // The floor 1 / TERRAIN_RESTIR_W_CAP keeps the weight 1 / q within the
    // forward cap; what is left of the mass follows the residual spectrum.
    let floor_q = 1.0 / TERRAIN_RESTIR_W_CAP;
    let focused = 1.0 - 3.0 * floor_q;
    if (total > 0.0) {
        s.probabilities = vec3<f32>(floor_q) + focused * weights / total;
        let dtotal_tau = dweights_tau.x + dweights_tau.y + dweights_tau.z;
        let dtotal_wy = dweights_wy.x + dweights_wy.y + dweights_wy.z;
        let dshare_tau = (dweights_tau * total - weights * dtotal_tau) / (total * total);
        let dshare_wy = (dweights_wy * total - weights * dtotal_wy) / (total * total);
        s.dlogq_tau = focused * dshare_tau / s.probabilities;
        s.dlogq_wy = focused * dshare_wy / s.probabilities;
    } else {
        s.probabilities = vec3<f32>(1.0 / 3.0);
        s.dlogq_tau = vec3<f32>(0.0);
        s.dlogq_wy = vec3<f32>(0.0);
    }
    return s;
}

// The score of a channel draw, rewarded with the pixel's own complete loss
// (spectral reuse is pixel-local here). The host divides every scalar by
// the replicate count afterwards, which the 1 / rsv0.x undoes.
fn inv_add_trace_score(channel: u32, pix: u32) {
    let loss = bitcast<f32>(atomicLoad(&inv_u32[inv_u32_loss_base() + pix]));
    let reward = loss * inv_params.fl.z / inv_params.rsv0.x;
    let s = inv_spectral_state();
    inv_add_scalar(INV_GRAD_SUN_Y, reward * s.dlogq_wy[channel]);
    inv_add_scalar(INV_GRAD_TURBIDITY, reward * s.dlogq_tau[channel]);
}

fn inv_params_sum(r: RestirReservoir) -> f32 {
    return r.sample.params.x + r.sample.params.y + r.sample.params.z;
}

// Whether a score pass has anything to add in this frame: never on a
// chain's last frame (its candidate is never shaded), without the score
// flag, or without spectral reuse.
fn inv_score_frame_active() -> bool {
    return uniforms.frame_index + 1u < inv_params.dims.w && (inv_params.ctrl.x & INV_FLAG_SCORE) != 0u &&
           (terrain.mips.y & 4u) != 0u;
}

// Binding 5 the fresh candidates, binding 7 the temporal output.
@compute @workgroup_size(256, 1, 1)
fn main_inverse_score_candidate(@builtin(global_invocation_id) gid: vec3<u32>) {
    let pix = inv_flat_index(gid);
    if (pix >= inv_pixel_count() || !inv_score_frame_active()) {
        return;
    }
    if ((inv_params.ctrl.x & INV_FLAG_SPATIAL) != 0u && terrain_gbuffer_pos[pix].w != 0.0) {
        // A spectral spatial self-redraw erases the candidate's category.
        let merged = terrain_reservoirs_prev[pix];
        if (merged.sample.light_type == 1u && inv_params_sum(merged) > 0.0) {
            return;
        }
    }
    let candidate = terrain_reservoirs_curr[pix];
    if (candidate.sample.light_type != 1u || candidate.sample.light_index >= 3u) {
        return;
    }
    inv_add_trace_score(candidate.sample.light_index, pix);
}

// Binding 5 the temporal output, binding 7 the spatial redraw.
@compute @workgroup_size(256, 1, 1)
fn main_inverse_score_spatial(@builtin(global_invocation_id) gid: vec3<u32>) {
    let pix = inv_flat_index(gid);
    if (pix >= inv_pixel_count() || !inv_score_frame_active()) {
        return;
    }
    // Without a G-buffer hit the spatial pass draws nothing.
    if (terrain_gbuffer_pos[pix].w == 0.0) {
        return;
    }
    let input = terrain_reservoirs_curr[pix];
    if (input.sample.light_type != 1u || !(inv_params_sum(input) > 0.0)) {
        return;
    }
    let redraw = terrain_reservoirs_prev[pix];
    if (redraw.sample.light_type != 1u || !(inv_params_sum(redraw) > 0.0) || redraw.sample.light_index >= 3u) {
        return;
    }
    inv_add_trace_score(redraw.sample.light_index, pix);
}

// Dispatched after each replayed tile of K frames with the uniforms of the
// tile's last frame.
@compute @workgroup_size(8, 8, 1)
fn main_inverse_shade(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
    let gpix = gid.y * uniforms.width + gid.x;
    let adj = inv_v4[gpix].xyz;
    let f_end = uniforms.frame_index;
    let slots = inv_whist_slots();
    let tile_base = f_end - (f_end % slots);
    let tile_count = f_end - tile_base + 1u;
    let spp = max(terrain.extra.x, 1u);
    let s_f = inv_params.fl.w;
    let omega = normalize(lighting.light_dir);
    let haze = inv_env_haze();
    let state = inv_spectral_state();
    let spectral = (terrain.mips.y & 4u) != 0u;
    var d_sun = vec3<f32>(0.0);
    var d_int = 0.0;
    var d_tau = 0.0;
    for (var s = 0u; s < tile_count; s += 1u) {
        let f = tile_base + s;
        let snapshot = inv_v4[inv_whist_index(s, gpix)];
        let wu = snapshot.x;
        let channel = u32(clamp(snapshot.y, 0.0, 3.0));
        let sampled = spectral && channel < 3u;
        var mask = vec3<f32>(0.0);
        var residual = vec3<f32>(0.0);
        var sampled_spectrum = state.spectrum;
        var d_i = state.unit_spectrum;
        var d_tau_s = state.d_spectrum_tau;
        var d_wy_s = state.d_spectrum_wy;
        var dlogq_tau = 0.0;
        var dlogq_wy = 0.0;
        var reward_w = 0.0;
        if (sampled) {
            mask = terrain_channel_mask(channel);
            residual = max(state.spectrum - vec3<f32>(state.baseline), vec3<f32>(0.0));
            let residual_unit = max(state.unit_spectrum - vec3<f32>(state.baseline_unit), vec3<f32>(0.0));
            sampled_spectrum = vec3<f32>(state.baseline) + mask * residual * wu;
            d_i = vec3<f32>(state.baseline_unit) + mask * residual_unit * wu;
            d_tau_s = vec3<f32>(state.d_baseline_tau) + mask * (state.d_spectrum_tau - vec3<f32>(state.d_baseline_tau)) * wu;
            d_wy_s = vec3<f32>(state.d_baseline_wy) + mask * (state.d_spectrum_wy - vec3<f32>(state.d_baseline_wy)) * wu;
            dlogq_tau = state.dlogq_tau[channel];
            dlogq_wy = state.dlogq_wy[channel];
        }
        var st = inv_seed(gpix, f);
        for (var k = 0u; k < spp; k += 1u) {
            let jx = terrain_tent(xorshift32(&st)) * 0.5;
            let jy = terrain_tent(xorshift32(&st)) * 0.5;
            let ray = inv_cam_ray(gid.x, gid.y, jx, jy);
            let hit = intersect_hybrid(ray);
            if (hit.hit == 0u) {
                // The sky seen directly depends on the turbidity alone.
                d_tau += dot(adj, terrain_environment(ray.direction)) * INV_ATMOS_HAZE * s_f;
                continue;
            }
            let n = hit.normal;
            let is_terrain = hit.hit_type == HIT_TYPE_TERRAIN;
            var taps = InvAlbedoTaps(get_surface_properties(hit), vec4<u32>(INV_NO_TEXEL), vec4<f32>(0.0));
            if (is_terrain) {
                taps = inv_albedo_taps(hit.point);
            }
            let albedo = taps.albedo;
            let u1 = xorshift32(&st);
            let u2 = xorshift32(&st);
            let e = terrain_cosine_direction(n, u1, u2);
            var env_vis = 1.0;
            if (intersect_ibl_occlusion_ray(Ray(hit.point + n * 1e-3, 1e-3, e, 1e30), 1e30)) {
                env_vis = 0.0;
            }
            let env = terrain_environment(e);
            let nd_raw = dot(n, omega);
            let nd = max(nd_raw, 0.0);
            var vis = 1.0;
            if (nd > 0.0 && lighting.shadows_enabled != 0u &&
                intersect_shadow_ray(Ray(hit.point + n * 1e-3, 1e-3, omega, 1e30), 1e30)) {
                vis = 0.0;
            }
            if (nd_raw > 0.0) {
                d_sun += n * dot(adj, albedo * sampled_spectrum * vis) * s_f;
            }
            d_sun.y += dot(adj, albedo * d_wy_s * nd * vis) * s_f;
            d_int += dot(adj, albedo * d_i * nd * vis) * s_f;
            d_tau += dot(adj, albedo * d_tau_s * nd * vis) * s_f + dot(adj, albedo * env * env_vis) * INV_ATMOS_HAZE * s_f;
            if (sampled) {
                reward_w += dot(adj, albedo * mask * residual * wu * nd * vis) * s_f;
            }
            if (is_terrain && taps.ids.x != INV_NO_TEXEL) {
                let g = adj * (sampled_spectrum * nd * vis + env * haze * env_vis) * s_f;
                for (var t = 0u; t < 4u; t += 1u) {
                    if (taps.weights[t] > 0.0) {
                        inv_add_albedo(taps.ids[t], g * taps.weights[t]);
                    }
                }
            }
        }
        if (sampled) {
            // The pathwise derivative of the reuse weight 1 / q.
            d_sun.y -= reward_w * dlogq_wy;
            d_tau -= reward_w * dlogq_tau;
        }
    }
    inv_add_scalar(INV_GRAD_SUN_X, d_sun.x);
    inv_add_scalar(INV_GRAD_SUN_Y, d_sun.y);
    inv_add_scalar(INV_GRAD_SUN_Z, d_sun.z);
    inv_add_scalar(INV_GRAD_INTENSITY, d_int);
    inv_add_scalar(INV_GRAD_TURBIDITY, d_tau);
}
