#include "terrain/renderer/scene/material_vt_frame.hpp"

#include <algorithm>

#include "foundation/core/capabilities.hpp"
#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "terrain/material_vt/gpu/page_table_upload.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {
namespace {

constexpr std::array<float, 4> kNormalFallback{0.5f, 0.5f, 1.0f, 1.0f};
constexpr std::array<float, 4> kMaskFallback{1.0f, 1.0f, 1.0f, 1.0f};

// Block compression needs the device to sample an array of atlases with
// per-pixel indices too; each capability it lacks is recorded once per
// configuration and the single RGBA8 atlas serves. Only the bindless program
// reads the array: the portable one, where it runs on such a device, binds
// one atlas for every family and so needs the single atlas too.
bool block_compressed_atlas(const TerrainScene& scene, bool record) {
    const FeatureSet features = gpu::optional_features_in(gpu::device_features(scene.device()));
    const bool bc = features.contains(OptionalFeature::TextureCompressionBc);
    const bool indexing = features.contains(OptionalFeature::TextureBindingArray) &&
                          features.contains(OptionalFeature::SampledTextureAndStorageBufferArrayNonUniformIndexing);
    if (record && !bc)
        record_degradation("rendering_fallback", "terrain_vt_bc_atlas",
                           "adapter lacks TEXTURE_COMPRESSION_BC; using raw RGBA8 atlas uploads");
    if (record && !indexing)
        record_degradation("rendering_fallback", "terrain_vt_bindless_atlas",
                           "adapter lacks descriptor indexing; using the single-atlas compatibility path");
    return bc && indexing && scene.bindless();
}

// Reads the staged copy into the runtime; the caller holds the lock.
Result<void> ingest_staged_feedback(TerrainScene& scene);

void write_blocks(TerrainScene& scene, const terrain::material_vt::TerrainMaterialVTRuntime* runtime) {
    const auto uniforms = vt_uniform_block(runtime);
    const auto fallbacks = vt_fallback_block(runtime);
    gpu::write_buffer(scene.queue(), scene.vt.uniforms->buffer(), 0, gpu::bytes_of(uniforms));
    gpu::write_buffer(scene.queue(), scene.vt.fallback_colors->buffer(), 0, gpu::bytes_of(fallbacks));
}

}  // namespace

std::array<float, kVtUniformFloats> vt_uniform_block(const terrain::material_vt::TerrainMaterialVTRuntime* rt) {
    std::array<float, kVtUniformFloats> b{};
    if (rt == nullptr) return b;
    // A family is sampled when it is enabled and some material has a source.
    const auto family_on = [rt](std::uint32_t bit, std::uint32_t slot) {
        return (rt->family_mask & bit) != 0 &&
               std::any_of(rt->prepared_sources.begin(), rt->prepared_sources.end(),
                           [slot](const auto& s) { return s.first.first == slot; });
    };
    const bool albedo = family_on(terrain::material_vt::kAlbedoBit, terrain::material_vt::kAlbedoSlot);
    const bool normal = family_on(terrain::material_vt::kNormalBit, terrain::material_vt::kNormalSlot);
    const bool mask = family_on(terrain::material_vt::kMaskBit, terrain::material_vt::kMaskSlot);
    // Block-compressed normal and mask atlases hold linear data; the single
    // RGBA8 atlas is sRGB for every family.
    const float linear = rt->bc_atlas ? 1.0f : 0.0f;
    const float atlas = static_cast<float>(rt->atlas_size);
    const std::array<float, kVtUniformFloats> values{
        // params: enabled, material count, tile size, border
        albedo ? 1.0f : 0.0f, static_cast<float>(rt->material_count), static_cast<float>(rt->tile_size),
        static_cast<float>(rt->tile_border),
        // atlas: size and its inverse
        atlas, atlas, 1.0f / atlas, 1.0f / atlas,
        // virtual size, mip count
        static_cast<float>(rt->virtual_size_px.first), static_cast<float>(rt->virtual_size_px.second),
        static_cast<float>(rt->mip_count), 0.0f,
        // layer uv scales
        1.0f, 1.0f, 1.0f, 1.0f,
        // page table: mip-0 tiles, packed base size
        static_cast<float>(rt->tiles_x), static_cast<float>(rt->tiles_y),
        static_cast<float>(rt->page_table_base_size.first), static_cast<float>(rt->page_table_base_size.second),
        // frame: provenance capture, feedback on
        rt->provenance_capture ? 1.0f : 0.0f, rt->has_feedback_buffer ? 1.0f : 0.0f, 0.0f, 0.0f,
        // families: normal and mask on, their atlases linear
        normal ? 1.0f : 0.0f, mask ? 1.0f : 0.0f, linear, linear};
    return values;
}

std::array<float, kVtFallbackFloats> vt_fallback_block(const terrain::material_vt::TerrainMaterialVTRuntime* rt) {
    std::array<float, kVtFallbackFloats> b{};
    const std::array<float, 4> albedo = rt ? rt->fallback_colors[0] : std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        std::copy(albedo.begin(), albedo.end(), b.begin() + 4 * i);
        std::copy(kNormalFallback.begin(), kNormalFallback.end(), b.begin() + 16 + 4 * i);
        std::copy(kMaskFallback.begin(), kMaskFallback.end(), b.begin() + 32 + 4 * i);
    }
    return b;
}

Result<void> validate_material_vt_request(TerrainScene& scene, const terrain::params::TerrainParams& params,
                                          std::uint32_t material_count) {
    foundation::util::EngineLock lock(scene.vt.mutex);
    return scene.vt.material.validate_request(params, material_count);
}

Result<bool> prepare_material_vt_frame(TerrainScene& scene, const terrain::params::TerrainParams& params,
                                       std::uint32_t material_layer_count, std::uint32_t width,
                                       std::uint32_t height, const terrain::material_vt::PrefetchSelector& select_prefetch) {
    foundation::util::EngineLock lock(scene.vt.mutex);
    terrain::material_vt::TerrainMaterialVT& owner = scene.vt.material;
    const bool bc_atlas = block_compressed_atlas(scene, false);
    auto frame = owner.prepare_runtime(params, material_layer_count, bc_atlas);
    if (!frame) return unexpected(frame.error());
    if (!frame->active) {
        scene.vt.gpu.reset();
        write_blocks(scene, nullptr);
        return false;
    }
    if (frame->rebuilt || !scene.vt.gpu) {
        if (frame->rebuilt) block_compressed_atlas(scene, true);
        scene.vt.gpu.reset();
        auto gpu = terrain::material_vt::create_material_vt_gpu(scene.device(), scene.queue(), *owner.runtime);
        if (!gpu) {
            // A runtime without its atlas would page into nothing.
            owner.runtime.reset();
            return unexpected(gpu.error());
        }
        scene.vt.gpu.emplace(std::move(*gpu));
        owner.runtime->has_feedback_buffer = scene.vt.gpu->feedback.has_value();
    }
    // A frame that captures provenance stages its own feedback copy: an
    // earlier frame's copy still waiting is read now, so that the slot is free.
    if (owner.runtime->provenance_capture && owner.runtime->feedback_readback_staged)
        QV_TRY(ingest_staged_feedback(scene));
    write_blocks(scene, owner.runtime.get());
    terrain::material_vt::GpuAtlasUploader uploader(scene.device(), scene.queue(), *scene.vt.gpu, *owner.runtime);
    const Result<void> paged = owner.page_frame(params, width, height, select_prefetch, uploader);
    // Entries of pages handled before a failure are kept: their copies were
    // submitted, so the table goes up either way.
    terrain::material_vt::upload_page_tables(*owner.runtime, scene.device(), scene.queue(),
                                    scene.vt.gpu->page_table->texture());
    if (!paged) return unexpected(paged.error());
    if (scene.vt.gpu->feedback) {
        // The draw starts from an empty stream; this runs ahead of the
        // frame's own submission.
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), terrain::material_vt::kUploadsLabel);
        gpu::clear_buffer(encoder, scene.vt.gpu->feedback->gpu_buffer().buffer());
        auto commands = gpu::finish_commands(scene.device(), encoder);
        if (!commands) return unexpected(commands.error());
        gpu::submit(scene.queue(), {&*commands});
    }
    return true;
}

namespace {

Result<void> ingest_staged_feedback(TerrainScene& scene) {
    terrain::material_vt::TerrainMaterialVTRuntime& rt = *scene.vt.material.runtime;
    if (scene.vt.gpu && scene.vt.gpu->feedback) {
        gpu::transfers::FeedbackBuffer& feedback = *scene.vt.gpu->feedback;
        auto entries = feedback.read_feedback_entries_blocking_with_encoding(scene.device(), rt.staged_feedback_bitset);
        if (!entries) return unexpected(entries.error());
        rt.feedback_overflow = feedback.last_overflow();
        rt.ingest_shader_feedback(*entries);
    }
    rt.feedback_readback_staged = false;
    return {};
}

}  // namespace

Result<void> stage_material_vt_feedback_readback(TerrainScene& scene, const gpu::CommandEncoder& encoder) {
    foundation::util::EngineLock lock(scene.vt.mutex);
    terrain::material_vt::TerrainMaterialVTRuntime* rt = scene.vt.material.runtime.get();
    if (rt == nullptr || !scene.vt.gpu || !scene.vt.gpu->feedback) return {};
    gpu::transfers::FeedbackBuffer& feedback = *scene.vt.gpu->feedback;
    if (feedback.mapping_pending()) return {};
    gpu::copy_buffer_to_buffer(encoder, feedback.gpu_buffer().buffer(), 0, feedback.readback_buffer().buffer(), 0,
                               feedback.gpu_buffer().size());
    // The draw listed missing pages, or, capturing provenance, set a bit for
    // every page it sampled.
    rt->staged_feedback_bitset = rt->provenance_capture;
    rt->feedback_readback_staged = true;
    return {};
}

Result<void> finish_material_vt_frame(TerrainScene& scene) {
    foundation::util::EngineLock lock(scene.vt.mutex);
    terrain::material_vt::TerrainMaterialVT& owner = scene.vt.material;
    // A frame without the virtual texture leaves the published figures to
    // the last frame that had it.
    if (!owner.runtime) return {};
    terrain::material_vt::TerrainMaterialVTRuntime& rt = *owner.runtime;
    if (rt.feedback_readback_staged) {
        std::uint32_t held = rt.not_ready_frames.load();
        while (held != 0 && !rt.not_ready_frames.compare_exchange_weak(held, held - 1)) {
        }
        if (held != 0) {
            // Not ready: the copy stays staged and the retained requests wait.
            rt.stats.retained_requests = rt.retained_request_total();
        } else {
            QV_TRY(ingest_staged_feedback(scene));
        }
        owner.last_stats = rt.stats;
    }
    terrain::material_vt::publish_stats(owner.get_stats());
    return {};
}

Result<void> drain_staged_material_vt_feedback(TerrainScene& scene) {
    foundation::util::EngineLock lock(scene.vt.mutex);
    if (!scene.vt.material.runtime || !scene.vt.material.runtime->feedback_readback_staged) return {};
    return ingest_staged_feedback(scene);
}

}  // namespace qv::terrain::renderer
