// Ray generation: spp camera rays per pixel, jittered by a rotated
// low-discrepancy point and the tent filter, pushed to the ray queue.
@group(2) @binding(0) var<storage, read_write> ray_header: QueueHeader;
@group(2) @binding(1) var<storage, read_write> ray_queue: array<Ray>;

fn push_ray(ray: Ray) {
    let index = atomicAdd(&ray_header.in_count, 1u);
    if (index < ray_header.capacity) {
        ray_queue[index] = ray;
    }
}

@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= u.width * u.height) {
        return;
    }
    let px = i % u.width;
    let py = i / u.width;
    var spp_target = u.spp;
    if (settings.adaptive_threshold_u32 != 0u) {
        spp_target = min(u.spp, settings.adaptive_threshold_u32);
    }
    let half_h = tan(0.5 * u.cam_fov_y);
    let half_w = u.cam_aspect * half_h;
    for (var s = 0u; s < spp_target; s = s + 1u) {
        let sidx = s + u.frame_index * max(1u, u.spp);
        var point: vec2<f32>;
        if (settings.qmc_mode != 0u) {
            point = sobol2(sidx);
        } else {
            point = vec2<f32>(radical_inverse_vdc(sidx), halton_base3(sidx));
        }
        var rotation = u.seed_lo ^ (px * 9781u) ^ (py * 6271u) ^ (u.seed_hi * 13007u);
        let r1 = xorshift32(&rotation);
        let r2 = xorshift32(&rotation);
        let jx = tent(cp_rotate(point.x, r1)) * 0.5;
        let jy = tent(cp_rotate(point.y, r2)) * 0.5;
        let ndc_x = ((f32(px) + 0.5 + jx) / f32(u.width)) * 2.0 - 1.0;
        let ndc_y = (1.0 - (f32(py) + 0.5 + jy) / f32(u.height)) * 2.0 - 1.0;
        let local = normalize(vec3<f32>(ndc_x * half_w, ndc_y * half_h, -1.0));
        let d = normalize(local.x * u.cam_right + local.y * u.cam_up - local.z * u.cam_forward);
        var ray: Ray;
        ray.o = u.cam_origin;
        ray.tmin = 1e-4;
        ray.d = d;
        ray.tmax = T_FAR;
        ray.throughput = vec3<f32>(1.0);
        ray.pdf = 1.0;
        ray.pixel = i;
        ray.depth = 0u;
        ray.rng_hi = u.seed_hi ^ (i * 9781u) ^ (u.frame_index * 6271u);
        ray.rng_lo = u.seed_lo ^ s;
        push_ray(ray);
    }
}
