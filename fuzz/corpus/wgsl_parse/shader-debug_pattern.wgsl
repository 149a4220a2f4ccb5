// The debug pattern, drawn as a full-screen pass (assembled after the
// full-screen triangle): red and green count pixels modulo 256, blue is
// fixed.
@fragment
fn fs_main(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let x = u32(position.x);
    let y = u32(position.y);
    return vec4<f32>(f32(x % 256u) / 255.0, f32(y % 256u) / 255.0, 64.0 / 255.0, 1.0);
}
