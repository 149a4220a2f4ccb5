// The caller's accumulation buffer (one vec4 per pixel) as words, so that
// stages running many invocations per pixel add into it atomically: each
// channel by a compare-exchange loop on the bit pattern of its f32.
@group(3) @binding(0) var<storage, read_write> accum: array<atomic<u32>>;

fn accum_add(pixel: u32, channel: u32, value: f32) {
    let index = pixel * 4u + channel;
    var old = atomicLoad(&accum[index]);
    loop {
        let next = bitcast<u32>(bitcast<f32>(old) + value);
        let result = atomicCompareExchangeWeak(&accum[index], old, next);
        if (result.exchanged) {
            break;
        }
        old = result.old_value;
    }
}

fn accum_add_rgb(pixel: u32, rgb: vec3<f32>) {
    accum_add(pixel, 0u, rgb.x);
    accum_add(pixel, 1u, rgb.y);
    accum_add(pixel, 2u, rgb.z);
}
