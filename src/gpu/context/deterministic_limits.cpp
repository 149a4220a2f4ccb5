/*
 * Fills in one constant set of limits without looking at any adapter. The context passes the set
 * through raise_binding_limits before requesting a device, so the binding limits may end up higher
 * than here; the rest are requested as written. An adapter that offers less than a requested limit
 * fails the device request.
 */
#include "gpu/context/deterministic_limits.hpp"

namespace qv::gpu::context {

gpu::Limits deterministic_limits() {
    gpu::Limits l;
    l.max_texture_dimension_1d = 8192;
    l.max_texture_dimension_2d = 8192;
    l.max_texture_dimension_3d = 2048;
    l.max_texture_array_layers = 256;
    // Becomes 8 on adapters that offer it, through raise_binding_limits.
    l.max_bind_groups = 7;
    l.max_bind_groups_plus_vertex_buffers = 24;
    l.max_bindings_per_bind_group = 1000;
    l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
    l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
    l.max_sampled_textures_per_shader_stage = 16;
    l.max_samplers_per_shader_stage = 16;
    l.max_storage_buffers_per_shader_stage = 8;
    l.max_storage_textures_per_shader_stage = 4;
    l.max_uniform_buffers_per_shader_stage = 12;
    l.max_uniform_buffer_binding_size = 65536;
    // 128 MiB for one binding, half of the 256 MiB allowed for a whole buffer below.
    l.max_storage_buffer_binding_size = 134217728;
    // For alignments the smaller value is the more demanding request, so offsets must be multiples
    // of 256 even where the adapter allows finer ones.
    l.min_uniform_buffer_offset_alignment = 256;
    l.min_storage_buffer_offset_alignment = 256;
    l.max_vertex_buffers = 8;
    l.max_buffer_size = 268435456;
    l.max_vertex_attributes = 16;
    l.max_vertex_buffer_array_stride = 2048;
    // 60 inter-stage components are 15 four-component variables; WebGPU
    // counts variables and its default (16) is the nearest it offers.
    l.max_inter_stage_shader_variables = 16;
    l.max_color_attachments = 8;
    l.max_color_attachment_bytes_per_sample = 32;
    l.max_compute_workgroup_storage_size = 16384;
    l.max_compute_invocations_per_workgroup = 256;
    l.max_compute_workgroup_size_x = 256;
    l.max_compute_workgroup_size_y = 256;
    l.max_compute_workgroup_size_z = 64;
    l.max_compute_workgroups_per_dimension = 65535;
    l.max_immediate_size = 0;
    l.max_non_sampler_bindings = 1000000;
    return l;
}

}  // namespace qv::gpu::context
