// The spectral atmosphere reference's entry point of the hybrid kernel. The
// spectral march is not written yet: the entry point returns after its
// bounds check.

@compute @workgroup_size(8, 8, 1)
fn main_voduza_spectral_reference(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
}
