// Shadow rays: an unoccluded ray adds its contribution to the pixel.
@group(2) @binding(0) var<storage, read_write> shadow_header: QueueHeader;
@group(2) @binding(1) var<storage, read_write> shadow_queue: array<ShadowRay>;

@compute @workgroup_size(256)
fn main() {
    loop {
        let index = atomicAdd(&shadow_header.out_count, 1u);
        if (index >= atomicLoad(&shadow_header.in_count) || index >= shadow_header.capacity) {
            break;
        }
        let ray = shadow_queue[index];
        if (!shadow_ray_occluded(ray.o, ray.d, ray.tmin, ray.tmax)) {
            accum_add_rgb(ray.pixel, ray.contrib);
        }
    }
}
