// The wavefront stages' binding of the frame block (`frame_uniforms.wgsl`,
// joined in front with word 3 named `spp`). Every stage declares the whole
// 128 bytes and the host binds them whole; only the reuse kernels read the
// fields after seed_lo.
@group(0) @binding(0) var<uniform> u: Uniforms;
