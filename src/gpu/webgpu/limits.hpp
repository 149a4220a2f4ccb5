// Device limits as a plain struct: the standard WebGPU limits plus the
// wgpu-native ones the engine may need for binding arrays and multiview.
#pragma once

#include <cstdint>

// X(type, engine_name, native_name) for each standard limit.
#define QV_GPU_STANDARD_LIMITS(X)                                                                \
    X(std::uint32_t, max_texture_dimension_1d, maxTextureDimension1D)                            \
    X(std::uint32_t, max_texture_dimension_2d, maxTextureDimension2D)                            \
    X(std::uint32_t, max_texture_dimension_3d, maxTextureDimension3D)                            \
    X(std::uint32_t, max_texture_array_layers, maxTextureArrayLayers)                            \
    X(std::uint32_t, max_bind_groups, maxBindGroups)                                             \
    X(std::uint32_t, max_bind_groups_plus_vertex_buffers, maxBindGroupsPlusVertexBuffers)        \
    X(std::uint32_t, max_bindings_per_bind_group, maxBindingsPerBindGroup)                       \
    X(std::uint32_t, max_dynamic_uniform_buffers_per_pipeline_layout,                            \
      maxDynamicUniformBuffersPerPipelineLayout)                                                 \
    X(std::uint32_t, max_dynamic_storage_buffers_per_pipeline_layout,                            \
      maxDynamicStorageBuffersPerPipelineLayout)                                                 \
    X(std::uint32_t, max_sampled_textures_per_shader_stage, maxSampledTexturesPerShaderStage)    \
    X(std::uint32_t, max_samplers_per_shader_stage, maxSamplersPerShaderStage)                   \
    X(std::uint32_t, max_storage_buffers_per_shader_stage, maxStorageBuffersPerShaderStage)      \
    X(std::uint32_t, max_storage_textures_per_shader_stage, maxStorageTexturesPerShaderStage)    \
    X(std::uint32_t, max_uniform_buffers_per_shader_stage, maxUniformBuffersPerShaderStage)      \
    X(std::uint64_t, max_uniform_buffer_binding_size, maxUniformBufferBindingSize)               \
    X(std::uint64_t, max_storage_buffer_binding_size, maxStorageBufferBindingSize)               \
    X(std::uint32_t, min_uniform_buffer_offset_alignment, minUniformBufferOffsetAlignment)       \
    X(std::uint32_t, min_storage_buffer_offset_alignment, minStorageBufferOffsetAlignment)       \
    X(std::uint32_t, max_vertex_buffers, maxVertexBuffers)                                       \
    X(std::uint64_t, max_buffer_size, maxBufferSize)                                             \
    X(std::uint32_t, max_vertex_attributes, maxVertexAttributes)                                 \
    X(std::uint32_t, max_vertex_buffer_array_stride, maxVertexBufferArrayStride)                 \
    X(std::uint32_t, max_inter_stage_shader_variables, maxInterStageShaderVariables)             \
    X(std::uint32_t, max_color_attachments, maxColorAttachments)                                 \
    X(std::uint32_t, max_color_attachment_bytes_per_sample, maxColorAttachmentBytesPerSample)    \
    X(std::uint32_t, max_compute_workgroup_storage_size, maxComputeWorkgroupStorageSize)         \
    X(std::uint32_t, max_compute_invocations_per_workgroup, maxComputeInvocationsPerWorkgroup)   \
    X(std::uint32_t, max_compute_workgroup_size_x, maxComputeWorkgroupSizeX)                     \
    X(std::uint32_t, max_compute_workgroup_size_y, maxComputeWorkgroupSizeY)                     \
    X(std::uint32_t, max_compute_workgroup_size_z, maxComputeWorkgroupSizeZ)                     \
    X(std::uint32_t, max_compute_workgroups_per_dimension, maxComputeWorkgroupsPerDimension)     \
    X(std::uint32_t, max_immediate_size, maxImmediateSize)

// X(type, engine_name, native_name) for each wgpu-native limit.
#define QV_GPU_NATIVE_LIMITS(X)                                                                  \
    X(std::uint32_t, max_non_sampler_bindings, maxNonSamplerBindings)                            \
    X(std::uint32_t, max_binding_array_elements_per_shader_stage,                                \
      maxBindingArrayElementsPerShaderStage)                                                     \
    X(std::uint32_t, max_binding_array_sampler_elements_per_shader_stage,                        \
      maxBindingArraySamplerElementsPerShaderStage)                                              \
    X(std::uint32_t, max_multiview_view_count, maxMultiviewViewCount)

namespace qv::gpu {

// The members come from the two lists above, so a row added there extends the struct and its
// defaulted comparison together, with nothing to edit here. Two Limits are equal only when every
// standard and every native value matches. A fresh object holds 0 throughout, and the struct keeps
// no separate mark for a limit nobody filled in, so 0 has to be read with that in mind. Row order
// is member order, which matters to code that initialises the struct by position.
struct Limits {
// Turns one row into one member and ignores the native name: the first row becomes "std::uint32_t
// max_texture_dimension_1d = 0;". The type has to come from the row because three sizes are
// 64-bit: a max_buffer_size of 4294967296 (4 GiB) is one more than a std::uint32_t can hold and
// would wrap to 0. The macro is undefined again after use, so the name does not leak into files
// that include this header.
#define QV_GPU_LIMIT_MEMBER(type, name, native) type name = 0;
    // Both lists are expanded into the same scope, so an engine name may appear only once across
    // the two; a repeat is a compile error for a redeclared member. They also share this one
    // member macro, so a row in either list needs the same three arguments in the same order. The
    // standard limits come first, which puts the native ones at the end of the struct.
    QV_GPU_STANDARD_LIMITS(QV_GPU_LIMIT_MEMBER)
    QV_GPU_NATIVE_LIMITS(QV_GPU_LIMIT_MEMBER)
#undef QV_GPU_LIMIT_MEMBER
    bool operator==(const Limits&) const = default;
};

}  // namespace qv::gpu
