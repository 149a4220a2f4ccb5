// The certified shadow-boundary (edge) kernel's bindings and records,
// appended after the loss and shade texts whose declarations it shares.
// The entry point does nothing yet: its pipeline and layout exist so that
// the rest of the inverse pipeline set is complete.

// One certified boundary event (64 bytes).
struct InvEdgeEvent {
    words: array<vec4<f32>, 4>,
}

// One audit record the host validates (528 bytes).
struct InvEdgeAudit {
    words: array<vec4<f32>, 33>,
}

@group(2) @binding(13) var<storage, read> inv_edge_events: array<InvEdgeEvent>;
@group(2) @binding(14) var<storage, read_write> inv_edge_audits: array<InvEdgeAudit>;
// Elements 0, 1 and 2: the f32 bit patterns of the edge gradient sums.
@group(2) @binding(15) var<storage, read_write> inv_edge_sums: array<atomic<u32>>;

@compute @workgroup_size(256, 1, 1)
fn main_inverse_edge_certified(@builtin(global_invocation_id) gid: vec3<u32>) {
    return;
}
