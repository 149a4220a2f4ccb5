enable dual_source_blending;

// Two-output blending for transparent surfaces, put in front of the
// transparent-surface shader (whose `surface` it shades with) only on
// devices that offer it: the directive above fails to compile elsewhere.
// The first output is the premultiplied colour, the second the share of
// what lies behind that still shows through, per channel; blended as
// dst = src0 + dst × src1 into a target cleared to transparent black, the
// target holds the premultiplied layer the composition puts over the
// background.

struct DualSourceOut {
    @location(0) @blend_src(0) color: vec4<f32>,
    @location(0) @blend_src(1) transmission: vec4<f32>,
};

@fragment
fn fs_dual_source(in: VertexOut) -> DualSourceOut {
    let shaded = surface(in);
    var out: DualSourceOut;
    out.color = shaded.color;
    // The first accumulation channel is the corrected alpha.
    out.transmission = vec4<f32>(1.0 - shaded.accumulation.r);
    return out;
}
