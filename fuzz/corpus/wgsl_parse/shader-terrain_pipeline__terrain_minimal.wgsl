// The minimal terrain program for devices with four bind groups: no cloud
// shadows, no reflections, and a simpler light.

@vertex
fn vs_main(@location(0) pos_xy: vec2<f32>, @location(1) uv: vec2<f32>) -> VsOut {
    let uv_t = tile_uv(uv);
    var h = morphed_height(uv_t, height_at(uv_t)) + analytic_height(pos_xy);
    if (skirt_edges(uv) != 0u) {
        h = h - max(globals._pad_tail.z, 0.0);
    }
    var out: VsOut;
    out.clip = globals.proj * globals.view * world_of(pos_xy, h);
    out.uv = uv;
    out.height = h;
    out.xz = pos_xy;
    return out;
}

@fragment
fn fs_main(in: VsOut) -> FsOut {
    let spacing = max(globals.spacing_h_exag_pad.x, 1e-8);
    let exaggeration = globals.spacing_h_exag_pad.z;
    let uv_t = tile_uv(in.uv);
    let texel = 1.0 / height_size();
    let normal = normal_from(height_at(uv_t - vec2<f32>(texel.x, 0.0)), height_at(uv_t + vec2<f32>(texel.x, 0.0)),
                             height_at(uv_t - vec2<f32>(0.0, texel.y)), height_at(uv_t + vec2<f32>(0.0, texel.y)),
                             texel);
    let sun_dir = normalize(globals.sun_exposure.xyz);
    let color = base_color(in.height) * (0.5 + 0.5 * max(dot(normal, sun_dir), 0.0));
    let world = vec4<f32>(in.xz.x * spacing, in.height * exaggeration, in.xz.y * spacing, 1.0);
    return finish(color, normal, world);
}
