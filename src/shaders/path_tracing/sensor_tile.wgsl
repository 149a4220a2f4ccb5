// What the reuse kernels add to the frame block (joined after
// `uniforms.wgsl`): the row width of their two-dimensional dispatch and where
// a pixel of the image lies on the full sensor when the image is a tile.

// Invocations per row of a two-dimensional dispatch.
const DISPATCH_X_WG: u32 = 16776960u;

// The pixel's index on the full sensor, which seeds its random stream, so
// tiles of one sensor draw the numbers the whole image would.
fn sensor_pixel_index(i: u32) -> u32 {
    return (i / u.width + u.pixel_offset_y) * u.full_width + (i % u.width) + u.pixel_offset_x;
}
