// The material virtual texture's GPU page table: a 2D-array Rgba32Float
// texture, one layer per (family, material), all mips of a layer packed
// into its single level; and the upload of the host levels that changed.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/material_vt/runtime.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::material_vt {

inline constexpr const char* kPageTableLabel = "terrain.material_vt.page_table";
inline constexpr const char* kPageTableUploadLabel = "terrain.material_vt.page_table_upload";

// Sized for the runtime's tiles and mips, 3 * material_count layers,
// texture-binding and copy-destination usage (and any extra usage asked).
Result<gpu::resources::TrackedTexture> create_page_table_texture(const gpu::Device& device,
                                                            const TerrainMaterialVTRuntime& runtime,
                                                            WGPUTextureUsage extra_usage = WGPUTextureUsage_None);

// Writes every dirty level (leaving none dirty), at most 8 MiB a write;
// each write is submitted and waited for, so the table is on the GPU when
// this returns. Returns how many writes were made.
std::uint32_t upload_page_tables(TerrainMaterialVTRuntime& runtime, const gpu::Device& device,
                                 const gpu::Queue& queue, const gpu::Texture& page_table);

}  // namespace qv::terrain::material_vt
