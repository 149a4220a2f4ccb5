// Temporal merge: the previous frame's reservoir of the pixel and this
// frame's, combined by their weight sums. Both describe the same pixel, so
// no target density is evaluated again.
@group(2) @binding(0) var<storage, read> previous: array<Reservoir>;
@group(2) @binding(1) var<storage, read> current: array<Reservoir>;
@group(2) @binding(2) var<storage, read_write> merged: array<Reservoir>;

fn reservoir_valid(r: Reservoir) -> bool {
    return r.m > 0u && r.weight > 0.0 && r.target_pdf > 0.0;
}

@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.y * DISPATCH_X_WG + gid.x;
    if (i >= u.width * u.height) {
        return;
    }
    var seed = (u.seed_hi ^ u.frame_index) + sensor_pixel_index(i) * 7411u + 7u;
    let prev = previous[i];
    let curr = current[i];
    if (!reservoir_valid(prev)) {
        merged[i] = curr;
        return;
    }
    if (!reservoir_valid(curr)) {
        merged[i] = prev;
        return;
    }
    let w = prev.w_sum + curr.w_sum;
    var out = curr;
    if (xorshift32(&seed) * w < prev.w_sum) {
        out.sample = prev.sample;
        out.target_pdf = prev.target_pdf;
    }
    out.m = prev.m + curr.m;
    out.w_sum = w;
    if (out.m > 0u && out.target_pdf > 0.0) {
        out.weight = w / (f32(out.m) * out.target_pdf);
    } else {
        out.weight = 0.0;
    }
    merged[i] = out;
}
