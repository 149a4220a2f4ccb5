/*
 * Runs one evaluation of the inverse solver on the GPU and turns the readback into a loss and
 * gradients. eval_mean and eval_pass choose the seeds and hand over to eval_seed_set, which
 * uploads the parameters, then renders one forward chain per seed, takes the loss, replays the
 * chains for the gradient and reduces the buffer on the host. EvalRecorder collects the passes of
 * one submission, and record_frame fixes the pass order within a frame for every stage. The stages
 * share the scene's uniform buffers, so each replicate's seeds must be written before its own
 * submission. When the edge term is on, its sample is drawn before any GPU work and its sums join
 * the sun gradient after validation.
 */
#include "trace/inverse/eval.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/util/number_text.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "trace/hybrid/terrain_reference_uniforms.hpp"
#include "trace/inverse/edge_chunk_gpu.hpp"
#include "trace/inverse/edge_draw.hpp"
#include "trace/inverse/edge_validate.hpp"

namespace qv::trace::inverse {

namespace {

// The stride is odd, so multiples of it stay distinct modulo 2^32 and the sixteen replicate seeds
// cannot collide.
constexpr std::uint32_t kEvalSeedStride = 0x9E3779B9u;

// Records passes into one encoder and submits it when finished.
class EvalRecorder {
public:
    // Keeps a reference to `gpu`, which must outlive the recorder. A null `log` turns logging off.
    EvalRecorder(const EvalGpu& gpu, const char* label, EvalPassLog* log)
        : gpu_(gpu), encoder_(gpu::create_command_encoder(gpu.device, label)), log_(log) {
        // The encoder's label goes in before any of its passes, so a log reads as an encoder label
        // followed by the passes recorded under it.
        if (log_ != nullptr) log_->emplace_back(label);
        gpu::resources::shader_registry::record_shader_use(gpu.pipelines.kernel_module_label());
    }

    // A pass of the main layout with frame `frame`'s group 0.
    void main_pass(std::string_view label, InversePipeline which, std::uint32_t frame, const gpu::BindGroup& group2,
                   bool image_sized, std::uint64_t items = 0) {
        // `frame` indexes the per-frame groups without a bounds check, so it must be below the
        // scene's frame count.
        const auto& g = gpu_.scene.groups();
        gpu::ComputePass pass = begin(label);
        pass.set_pipeline(gpu_.pipelines.pipeline(which));
        pass.set_bind_group(0, g.g0[frame]);
        pass.set_bind_group(1, g.g1);
        pass.set_bind_group(2, group2);
        pass.set_bind_group(3, g.g3);
        if (image_sized) {
            // Rounds up to whole 8x8 groups so the right and bottom edges are covered: a width of
            // 1921 gives 241 groups, the last reaching past the image.
            pass.dispatch((gpu_.scene.width() + 7) / 8, (gpu_.scene.height() + 7) / 8, 1);
        } else {
            // Zero items stands for one item per pixel, which is what most per-pixel passes want;
            // a pass over another range must give its own count.
            const EvalDispatch d = eval_linear_dispatch(items == 0 ? gpu_.scene.pixel_count() : items);
            pass.dispatch(d.x, d.y, 1);
        }
    }
    void main_pass(std::string_view label, InversePipeline which, std::uint32_t frame, bool image_sized,
                   std::uint64_t items = 0) {
        main_pass(label, which, frame, gpu_.scene.groups().g2, image_sized, items);
    }

    // The reuse kernels have their own layout: three groups instead of four, with a separate
    // per-frame group 0. They run linearly over the pixels, not in 8x8 groups.
    void reuse_pass(std::string_view label, InversePipeline which, std::uint32_t frame, const gpu::BindGroup& group1,
                    const gpu::BindGroup& group2) {
        gpu::ComputePass pass = begin(label);
        pass.set_pipeline(gpu_.pipelines.pipeline(which));
        pass.set_bind_group(0, gpu_.scene.groups().restir_g0[frame]);
        pass.set_bind_group(1, group1);
        pass.set_bind_group(2, group2);
        const EvalDispatch d = eval_linear_dispatch(gpu_.scene.pixel_count());
        pass.dispatch(d.x, d.y, 1);
    }

    // One pass of the edge kernel over `chunk` with replay tile `tile`'s groups.
    void edge_pass(std::string_view label, const EdgeChunk& chunk, std::size_t tile) {
        // Logged here because record_edge_chunk_pass is handed the encoder directly and so does
        // not go through begin().
        if (log_ != nullptr) log_->emplace_back(label);
        record_edge_chunk_pass(encoder_, gpu_.pipelines, gpu_.scene, chunk, tile, label);
    }

    // Zeros a chunk's audits and sums, so that only this replay's records are read back.
    void clear_edge_outputs(const EdgeChunk& chunk) {
        // The clears are recorded into the encoder and take effect in recording order. They belong
        // before the first edge pass of a replay; between tiles they would wipe the records of
        // earlier tiles.
        gpu::clear_buffer(encoder_, chunk.buffers.audits.buffer());
        gpu::clear_buffer(encoder_, chunk.buffers.sums.buffer());
    }

    // Takes the place of the spatial pass when spatial reuse is off, moving the frame's reservoirs
    // from res_out to res_prev. It is a copy and not a compute pass, but it is logged like one.
    void copy_reservoirs() {
        if (log_ != nullptr) log_->emplace_back("copy-reservoirs");
        const auto& b = gpu_.scene.buffers();
        gpu::copy_buffer_to_buffer(encoder_, b.res_out.buffer(), 0, b.res_prev.buffer(), 0,
                                   gpu_.scene.reservoir_bytes());
    }

    // Nothing recorded reaches the GPU until this call. Queue writes made before it are visible to
    // every pass in the submission, so a uniform buffer holds one value for the whole recorder.
    Result<void> submit() {
        auto commands = gpu::finish_commands(gpu_.device, encoder_);
        QV_TRY(commands);
        gpu::submit(gpu_.queue, {&*commands});
        return {};
    }

private:
    gpu::ComputePass begin(std::string_view label) {
        if (log_ != nullptr) log_->emplace_back(label);
        return gpu::begin_compute_pass(encoder_, label);
    }

    const EvalGpu& gpu_;
    gpu::CommandEncoder encoder_;
    EvalPassLog* log_;
};

// The optional passes of a frame. The plain forward chain uses none, the primal publishes its
// image, the provenance probe takes weight snapshots, and the adjoint replay takes snapshots and
// scores.
struct FrameChainOptions {
    bool wsnap = false;
    bool publish = false;
    bool score = false;
};

// Records frame `f` of a chain. Frames must be recorded in increasing order, because the reuse
// passes carry reservoirs from one frame to the next.
void record_frame(EvalRecorder& rec, const EvalGpu& gpu, std::uint32_t f, FrameChainOptions options) {
    const auto& g = gpu.scene.groups();
    // Scoring needs both the caller's request and the descriptor's setting, so an adjoint replay
    // with score correction off records no score passes.
    const bool score = options.score && gpu.desc.score_correction;
    rec.main_pass("inv-terrain", InversePipeline::Terrain, f, true);
    if (options.wsnap) rec.main_pass("inv-wsnap", InversePipeline::WeightSnapshot, f, false);
    rec.reuse_pass("inv-restir-temporal", InversePipeline::RestirTemporal, f, g.restir_empty_g1, g.restir_temporal_g2);
    if (gpu.desc.spatial_reuse) {
        rec.reuse_pass("inv-restir-spatial", InversePipeline::RestirSpatial, f, g.restir_spatial_g1,
                       g.restir_spatial_g2);
        // The spatial score pass belongs to the spatial reuse branch; with the plain reservoir
        // copy there is no spatial choice to score.
        if (score) rec.main_pass("inv-score-spatial", InversePipeline::ScoreSpatial, f, g.g2_score_spatial, false);
    } else {
        rec.copy_reservoirs();
    }
    if (score) rec.main_pass("inv-score-candidate", InversePipeline::ScoreCandidate, f, g.g2_score_candidate, false);
    if (options.publish) rec.main_pass("inv-terrain-publish", InversePipeline::TerrainPublish, f, true);
}

// Gives every frame of the chain its replicate's seed. The same buffers serve all replicates, so
// this must come before the submit that uses it. Writing two replicates' seeds ahead of one
// submission would leave both with the second seed.
void write_frame_uniforms(const EvalGpu& gpu, std::uint32_t seed) {
    const std::vector<trace::hybrid::FrameUniforms> blocks = replicate_frame_uniforms(gpu.desc, seed);
    const auto& ubos = gpu.scene.buffers().frame_ubos;
    for (std::size_t i = 0; i < ubos.size() && i < blocks.size(); ++i)
        gpu::write_value(gpu.queue, ubos[i].buffer(), blocks[i]);
}

// The parameter block with the neutral values for rsv0: weight 1 and replicate index 0. The
// forward loop replaces them with 1/R and r.
InvParams eval_params_block(const EvalGpu& gpu, const ScalarParams& params) {
    InvParams block = inverse_params(gpu.desc);
    block.sunv[3] = params.sun_intensity;
    block.rsv0 = {1.0f, 0.0f, 0.0f, 0.0f};
    block.rsv1 = {};
    return block;
}

// The terrain block of this evaluation: the scene's block with the
// evaluated turbidity and the descriptor's sample count.
trace::hybrid::TerrainPtUniforms eval_terrain_block(const EvalGpu& gpu, const ScalarParams& params) {
    trace::hybrid::TerrainPtUniforms terrain = gpu.scene.terrain_uniforms();
    // Stores the turbidity in excess of 1, floored at zero: 3.5 is stored as 2.5, and 0.4 as 0.
    terrain.albedo_pad[3] = std::max(params.turbidity - 1.0f, 0.0f);
    terrain.extra[0] = std::max(gpu.desc.spp, 1u);
    return terrain;
}

// The lighting block of this evaluation: the evaluated sun direction,
// normalised, and its colour times the evaluated intensity.
trace::hybrid::LightingUniforms eval_lighting_block(const EvalGpu& gpu, const ScalarParams& params) {
    const InverseSolveDesc& d = gpu.desc;
    trace::hybrid::LightingUniforms lighting = inverse_lighting_uniforms(d);
    const auto& s = params.sun_dir;
    // The floor keeps a zero vector from dividing by zero. Such a sun direction yields a zero
    // light_dir, which write_evaluation_state then handles as a special case.
    const float length = std::max(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 1e-8f);
    lighting.light_dir = {s[0] / length, s[1] / length, s[2] / length};
    lighting.light_color = {params.sun_intensity * d.sun_color[0], params.sun_intensity * d.sun_color[1],
                            params.sun_intensity * d.sun_color[2]};
    return lighting;
}

// Albedo, terrain block, lighting, the reuse pass's light and InvParams.
Result<void> write_evaluation_state(const EvalGpu& gpu, const ScalarParams& params, std::span<const float> albedo) {
    const InverseSolveDesc& d = gpu.desc;
    const std::uint64_t texels = std::uint64_t{d.dem_w} * d.dem_h;
    // Checked before the first queue write, so a short list leaves the scene's buffers as they
    // were. Extra values past three per texel are ignored.
    if (albedo.size() / 3 < texels)
        return unexpected(Error::render("inverse evaluation needs " + std::to_string(3 * texels) +
                                        " albedo values, got " + std::to_string(albedo.size())));
    std::vector<float> rgba;
    // The texture takes four floats per texel, so each RGB triple is widened with an alpha of 1.
    // That makes a row 16 * dem_w bytes, or 2048 for a field 128 texels wide.
    rgba.reserve(4 * texels);
    for (std::uint64_t t = 0; t < texels; ++t)
        rgba.insert(rgba.end(), {albedo[3 * t], albedo[3 * t + 1], albedo[3 * t + 2], 1.0f});
    gpu::write_texture(gpu.queue, {.texture = gpu.scene.terrain().albedo_texture().texture()},
                       gpu::bytes_of(std::span<const float>(rgba)),
                       {.offset = 0, .bytes_per_row = 16 * d.dem_w, .rows_per_image = d.dem_h},
                       {d.dem_w, d.dem_h, 1});

    const trace::hybrid::TerrainPtUniforms terrain = eval_terrain_block(gpu, params);
    gpu::write_value(gpu.queue, gpu.scene.buffers().terrain_ubo.buffer(), terrain);

    const trace::hybrid::LightingUniforms lighting = eval_lighting_block(gpu, params);
    gpu::write_value(gpu.queue, gpu.scene.buffers().lighting_ubo.buffer(), lighting);

    // This light points the way the sunlight travels, the reverse of light_dir: a sun at (0, 1, 0)
    // gives (0, -1, 0). Normalising again also restores unit length when the 1e-8 floor left
    // light_dir shorter than that.
    InvDirectionalLight light;
    const auto& n = lighting.light_dir;
    const float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (n2 > 0.0f) {
        const float nl = std::sqrt(n2);
        light.direction = {-n[0] / nl, -n[1] / nl, -n[2] / nl};
    } else {
        // A zero direction falls back to light from straight overhead rather than dividing by
        // zero.
        light.direction = {0.0f, -1.0f, 0.0f};
    }
    // Written so that a NaN intensity becomes the floor too.
    light.intensity = params.sun_intensity > 1e-6f ? params.sun_intensity : 1e-6f;
    // The colour stays unscaled because the intensity travels in its own field, whereas the
    // lighting block's colour already has the intensity multiplied in.
    light.color = d.sun_color;
    light.importance = 1.0f;
    gpu::write_value(gpu.queue, gpu.scene.buffers().dir_lights.buffer(), light);

    gpu::write_value(gpu.queue, gpu.scene.buffers().params_ubo.buffer(), eval_params_block(gpu, params));
    return {};
}

// The checkpoint tile length of the replay: at least 1, at most the frame count.
std::uint32_t eval_replay_tile(const EvalGpu& gpu) {
    // The lower bound matters to the replay loops, which step by this length and would not advance
    // with a tile of 0. With tile_size 64 and 10 frames the tile is 10, a single pass over the
    // chain.
    return std::min(std::max(gpu.desc.tile_size, 1u), gpu.scene.frame_count());
}

// Chooses the pixel, frame, sample and replicate of the edge sample on the host alone. Its errors
// can therefore end the evaluation before anything is uploaded.
Result<EdgeDraw> eval_edge_draw(const EvalGpu& gpu, const ScalarParams& params, std::uint64_t replicates) {
    const InverseSolveDesc& d = gpu.desc;
    EdgeDrawDomain domain;
    domain.width = d.width;
    domain.height = d.height;
    domain.dem_w = d.dem_w;
    domain.dem_h = d.dem_h;
    domain.frames = gpu.scene.frame_count();
    domain.spp = d.spp;
    domain.replicates = replicates;
    domain.seed = d.seed;
    domain.sun_dir = params.sun_dir;
    domain.spacing = d.spacing;
    return draw_edge_sample(domain);
}

// The probe run on the drawn replicate's replay history, its audit read
// back, then the certification, projection and chunks of the drawn slice.
Result<EdgeWork> eval_edge_work(const EvalGpu& gpu, const ScalarParams& params, const EdgeDraw& draw,
                                std::span<const std::uint32_t> seeds, EvalPassLog* log) {
    const InverseSolveDesc& d = gpu.desc;
    auto limits = gpu::device_limits(gpu.device);
    QV_TRY(limits);
    EdgeChunkSettings settings;
    settings.base = eval_params_block(gpu, params);
    settings.spatial_reuse = d.spatial_reuse;
    settings.score_correction = d.score_correction;
    settings.replicates = seeds.size();
    settings.binding_limit = limits->max_storage_buffer_binding_size;
    settings.frames = gpu.scene.frame_count();
    // The same length as in the adjoint replay, so a tile index names the same frames here and
    // there.
    settings.tile = eval_replay_tile(gpu);
    settings.spp = d.spp;
    auto probe = build_edge_probe(gpu.device, gpu.pipelines, gpu.scene, gpu.buffers,
                                  static_cast<std::uint32_t>(draw.pixel), static_cast<std::uint32_t>(draw.frame),
                                  static_cast<std::uint32_t>(draw.sample), settings);
    QV_TRY(probe);
    // Must pass before draw.replicate is used as an index into `seeds`.
    QV_TRY(check_edge_replicate(draw, seeds.size()));
    write_frame_uniforms(gpu, seeds[draw.replicate]);
    {
        const std::uint32_t frames = settings.frames;
        EvalRecorder rec(gpu, "inv-edge-provenance-enc", log);
        rec.main_pass("inv-edge-provenance-replay-clear", InversePipeline::ReplayClear, 0, false);
        rec.clear_edge_outputs(*probe);
        std::size_t tile = 0;
        // The last tile may be short: 10 frames with a tile of 4 run as frames 0-3, 4-7 and 8-9,
        // with tile indices 0, 1 and 2.
        for (std::uint32_t a = 0; a < frames; a += settings.tile, ++tile) {
            const std::uint32_t b = std::min(a + settings.tile, frames);
            for (std::uint32_t f = a; f < b; ++f) record_frame(rec, gpu, f, {true, false, false});
            rec.edge_pass("inv-edge-provenance", *probe, tile);
        }
        QV_TRY(rec.submit());
    }
    auto audit = read_buffer(gpu.device, gpu.queue, probe->buffers.audits, kEdgeAuditBytes);
    QV_TRY(audit);
    EdgeSceneInput input;
    input.heights = d.heights;
    input.dem_w = d.dem_w;
    input.dem_h = d.dem_h;
    input.exaggeration = d.exaggeration;
    input.spacing = d.spacing;
    input.width = d.width;
    input.height = d.height;
    input.replicates = seeds.size();
    input.frames = settings.frames;
    // Clamped as in eval_terrain_block, so host and GPU agree on the sample count when the
    // descriptor gives 0.
    input.spp = std::max(d.spp, 1u);
    return prepare_edge_work(gpu.device, gpu.pipelines, gpu.scene, gpu.buffers, draw, *audit, input, settings);
}

// Reads the 32-bit word at `index` as a float. memcpy avoids any alignment demand on the byte
// buffer; the caller keeps the index in range.
float eval_word(std::span<const std::uint8_t> bytes, std::uint64_t index) {
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + 4 * index, 4);
    return value;
}

}  // namespace

EvalDispatch eval_linear_dispatch(std::uint64_t items) noexcept {
    // Both divisions round up. 1000 items need 4 groups, giving 4 by 1; 20,000,000 items need
    // 78125 groups, giving 65535 by 2. The folded grid can hold more groups than needed, so
    // invocations past the item count occur. Zero items give 0 by 0.
    const std::uint64_t groups = (items + 255) / 256;
    return {static_cast<std::uint32_t>(std::min<std::uint64_t>(groups, 65535)),
            static_cast<std::uint32_t>((groups + 65534) / 65535)};
}

std::array<std::uint32_t, 16> replicate_seeds(std::uint32_t seed) noexcept {
    std::array<std::uint32_t, 16> seeds{};
    // Unsigned arithmetic wraps by design: from seed 0, i = 2 gives 0x3C6EF372. Replicate 0 keeps
    // the seed itself, so eval_pass with that seed renders the same chain.
    for (std::uint32_t i = 0; i < 16; ++i) seeds[i] = seed + i * kEvalSeedStride;
    return seeds;
}

std::vector<trace::hybrid::FrameUniforms> replicate_frame_uniforms(const InverseSolveDesc& desc, std::uint32_t seed) {
    std::vector<trace::hybrid::FrameUniforms> blocks = inverse_frame_uniforms(desc);
    // Every frame of the chain gets the same seed pair; the low word is derived from the high one.
    for (trace::hybrid::FrameUniforms& block : blocks) {
        block.seed_hi = seed;
        block.seed_lo = trace::hybrid::terrain_seed_lo(seed);
    }
    return blocks;
}

Result<void> check_edge_term_size(const InverseSolveDesc& desc) {
    // Widened before multiplying, so huge dimensions cannot wrap around to a small product. A
    // 128x128 field has 16384 texels and passes, while 129x128 has 16512 and is refused.
    const std::uint64_t texels = std::uint64_t{desc.dem_w} * desc.dem_h;
    if (desc.edge_term && texels > kEdgeTermMaxTexels)
        return unexpected(Error::render("edge_term supports height fields of at most " +
                                        std::to_string(kEdgeTermMaxTexels) + " texels (128x128), got " +
                                        std::to_string(desc.dem_w) + "x" + std::to_string(desc.dem_h) +
                                        "; pass edge_term=False"));
    return {};
}

// The buffer holds eight scalar words, then one loss per pixel, then four words per texel. Status
// slots are checked first, so a rejected replay returns an error and no numbers.
Result<SeedSetResult> reduce_gradient_state(std::span<const std::uint8_t> state, std::uint64_t pixels,
                                            std::uint64_t texels, std::uint32_t replicates) {
    if (state.size() < kScalarBlockBytes)
        return unexpected(Error::render("inverse gradient readback of " + std::to_string(state.size()) +
                                        " bytes is shorter than the scalar block"));
    // This slot carries integer bit flags, so its raw bits are copied out instead of being taken
    // from the decoded floats.
    std::uint32_t edge_flags = 0;
    std::memcpy(&edge_flags, state.data() + 4 * kGradSpare7, 4);
    if (edge_flags != 0) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        // Takes the lowest hex digit first and inserts each at the front: 0x1a3 builds "3", "a3",
        // "1a3". There are no leading zeros.
        for (std::uint32_t v = edge_flags; v != 0; v >>= 4) hex.insert(hex.begin(), kHex[v & 15u]);
        return unexpected(Error::render("inverse certified edge replay rejected GPU event (flags " + hex + ")"));
    }
    const std::array<float, 8> scalars = decode_scalars(state.first(kScalarBlockBytes));
    if (scalars[kGradNonFinite] != 0.0f)
        return unexpected(Error::render("inverse gradient rejected " + foundation::util::plain_number(scalars[kGradNonFinite]) +
                                        " non-finite GPU contributions"));
    const std::uint64_t words = state.size() / 4;
    // A readback shorter than expected limits the words read, so eval_word stays inside the
    // buffer.
    const std::uint64_t loss_words = std::min<std::uint64_t>(pixels, words - 8);
    // Negative zero is the exact identity of addition: starting from +0.0 would turn a sum of
    // negative zeros into +0.0.
    double sum = -0.0;
    for (std::uint64_t p = 0; p < loss_words; ++p) sum += static_cast<double>(eval_word(state, 8 + p));
    SeedSetResult result;
    result.loss = static_cast<float>(sum / static_cast<double>(pixels));
    // The gradient sums run over all replicates and need dividing by their count; 16 replicates
    // give 0.0625. The loss is left alone because it was taken once, on the mean image.
    const float q = 1.0f / static_cast<float>(replicates);
    const std::uint64_t albedo_start = 8 + loss_words;
    // Counts complete four-word texels. The fourth word of each is skipped, so the result has
    // three values per texel.
    const std::uint64_t whole_texels = std::min<std::uint64_t>(texels, (words - albedo_start) / 4);
    result.albedo_grad.reserve(3 * whole_texels);
    for (std::uint64_t t = 0; t < whole_texels; ++t)
        for (std::uint64_t c = 0; c < 3; ++c) result.albedo_grad.push_back(eval_word(state, albedo_start + 4 * t + c) * q);
    result.scalar_grad.reserve(8);
    for (float s : scalars) result.scalar_grad.push_back(s * q);
    return result;
}

Result<SeedSetResult> eval_seed_set(const EvalGpu& gpu, const ScalarParams& params, std::span<const float> albedo,
                                    EvalMode mode, std::span<const std::uint32_t> seeds, EvalPassLog* log) {
    if (seeds.empty()) return unexpected(Error::render("inverse evaluation needs at least one replicate seed"));
    // The edge draw's domain errors end the evaluation before any GPU work.
    std::optional<EdgeDraw> draw;
    // The draw exists in gradient mode alone, and its presence later decides whether any edge work
    // is prepared.
    if (mode == EvalMode::Gradient && gpu.desc.edge_term) {
        auto drawn = eval_edge_draw(gpu, params, seeds.size());
        QV_TRY(drawn);
        draw = *drawn;
    }
    QV_TRY(write_evaluation_state(gpu, params, albedo));
    const std::uint32_t frames = gpu.scene.frame_count();
    const std::uint64_t pixels = gpu.scene.pixel_count();
    const std::uint64_t texels = gpu.buffers.texel_count;

    if (mode == EvalMode::Primal) {
        // The primal renders the first seed and ignores any others. Its result is empty, with zero
        // loss and no gradient entries, because the output is the published image.
        write_frame_uniforms(gpu, seeds[0]);
        EvalRecorder rec(gpu, "inv-render-enc", log);
        rec.main_pass("inv-clear", InversePipeline::Clear, 0, false);
        for (std::uint32_t f = 0; f < frames; ++f) record_frame(rec, gpu, f, {false, true, false});
        QV_TRY(rec.submit());
        return SeedSetResult{};
    }

    {
        EvalRecorder rec(gpu, "inv-clear-grad-enc", log);
        // Covers the same word count as the final readback: scalars, pixel losses and texel
        // gradients. It runs once, ahead of the replicate loops, because the adjoint replays add
        // into the same buffer.
        rec.main_pass("inv-clear-grad", InversePipeline::ClearGrad, 0, false, pixels + 4 * texels + 8);
        QV_TRY(rec.submit());
    }
    const auto replicates = static_cast<std::uint32_t>(seeds.size());
    InvParams block = eval_params_block(gpu, params);
    block.ctrl[0] |= kInvFlagMeanLoss;
    // Each replicate gets its own submission, since its weight and seeds go through shared uniform
    // buffers. With 16 seeds, replicate 3 carries weight 1/16 and index 3.
    for (std::uint32_t r = 0; r < replicates; ++r) {
        block.rsv0 = {1.0f / static_cast<float>(replicates), static_cast<float>(r), 0.0f, 0.0f};
        gpu::write_value(gpu.queue, gpu.scene.buffers().params_ubo.buffer(), block);
        write_frame_uniforms(gpu, seeds[r]);
        EvalRecorder rec(gpu, "inv-fwd-enc", log);
        rec.main_pass("inv-clear", InversePipeline::Clear, 0, false);
        for (std::uint32_t f = 0; f < frames; ++f) record_frame(rec, gpu, f, {});
        rec.main_pass("inv-accum-mean", InversePipeline::AccumMean, 0, false);
        QV_TRY(rec.submit());
    }
    {
        // Must follow every replicate's submission, because the loss is taken on the finished mean
        // image.
        EvalRecorder rec(gpu, "inv-loss-enc", log);
        rec.main_pass("inv-loss", InversePipeline::Loss, 0, true);
        QV_TRY(rec.submit());
    }
    // Its buffers and groups live until the evaluation returns. The edge
    // sums it gathers reach the gradient only once every chunk's audits are
    // validated against the host's own model of the scene.
    std::optional<EdgeWork> work;
    // The probe replays the drawn replicate through the shared chain state. The adjoint loop then
    // starts each replicate with fresh seeds and a replay clear, so it does not continue from the
    // probe's chain.
    if (draw) {
        auto prepared = eval_edge_work(gpu, params, *draw, seeds, log);
        QV_TRY(prepared);
        work.emplace(std::move(*prepared));
    }
    if (mode == EvalMode::Gradient) {
        const std::uint32_t tile = eval_replay_tile(gpu);
        for (std::uint32_t r = 0; r < replicates; ++r) {
            write_frame_uniforms(gpu, seeds[r]);
            EvalRecorder rec(gpu, "inv-adj-enc", log);
            rec.main_pass("inv-replay-clear", InversePipeline::ReplayClear, 0, false);
            // The edge sample belongs to one replicate, so its chunks run during that replicate's
            // replay. An empty chunk list adds no passes.
            const bool edges = work && !work->chunks.empty() && r == work->replicate;
            if (edges)
                for (const EdgeChunk& chunk : work->chunks) rec.clear_edge_outputs(chunk);
            std::size_t tile_index = 0;
            for (std::uint32_t a = 0; a < frames; a += tile, ++tile_index) {
                const std::uint32_t b = std::min(a + tile, frames);
                for (std::uint32_t f = a; f < b; ++f) record_frame(rec, gpu, f, {true, false, true});
                // Shading follows the tile's frames and binds the group of its last one: for
                // frames 4-7 that is frame 7. The edge passes come after it, while the tile's
                // replay history is still in place.
                rec.main_pass("inv-shade", InversePipeline::Shade, b - 1, true);
                if (edges)
                    for (const EdgeChunk& chunk : work->chunks) rec.edge_pass("inv-certified-edge", chunk, tile_index);
            }
            QV_TRY(rec.submit());
        }
    }
    std::optional<geometry_cert::EdgeAggregate> edge_total;
    if (work && mode == EvalMode::Gradient) {
        EdgeValidationInput input;
        input.heights = gpu.desc.heights;
        input.albedo = albedo;
        // Without an environment map the span stays empty and both sizes stay 0.
        if (gpu.desc.env_map) {
            input.environment = gpu.desc.env_map->data;
            input.environment_w = gpu.desc.env_map->env_w;
            input.environment_h = gpu.desc.env_map->env_h;
        }
        input.dem_w = gpu.desc.dem_w;
        input.dem_h = gpu.desc.dem_h;
        // Rebuilt from the same parameters by the same functions that made the uploaded blocks, so
        // validation models the scene the GPU saw. A change to the upload must go through those
        // functions too.
        input.terrain = eval_terrain_block(gpu, params);
        input.lighting = eval_lighting_block(gpu, params);
        input.seeds = seeds;
        // A refusal returns here, before the gradient buffer is read back.
        auto validated = validate_edge_work(gpu.device, gpu.queue, *work, input, gpu.edge_observer);
        QV_TRY(validated);
        edge_total = *validated;
    }
    auto state = read_buffer(gpu.device, gpu.queue, gpu.buffers.u32_buf, 4 * (8 + pixels + 4 * texels));
    QV_TRY(state);
    auto reduced = reduce_gradient_state(*state, pixels, texels, replicates);
    QV_TRY(reduced);
    if (edge_total) {
        // The sun-direction sums before the division by R, joined by the
        // validated edge total and divided by R in one certified step.
        const std::array<float, 8> raw = decode_scalars(std::span<const std::uint8_t>(*state).first(kScalarBlockBytes));
        auto sun = combine_edge_sun_gradient({raw[0], raw[1], raw[2]}, *edge_total, replicates);
        QV_TRY(sun);
        // Replaces the three sun-direction entries, which reduce_gradient_state had already
        // divided by R. The unscaled sums are decoded again for this, so the division is not
        // applied twice.
        for (std::size_t k = 0; k < 3; ++k) reduced->scalar_grad[k] = (*sun)[k];
    }
    // No adjoint ran in this mode, so the gradients are set to plain zeros while the vectors keep
    // their full length. The readback's status checks still applied.
    if (mode == EvalMode::Loss) {
        std::fill(reduced->albedo_grad.begin(), reduced->albedo_grad.end(), 0.0f);
        std::fill(reduced->scalar_grad.begin(), reduced->scalar_grad.end(), 0.0f);
    }
    return reduced;
}

Result<SeedSetResult> eval_mean(const EvalGpu& gpu, const ScalarParams& params, std::span<const float> albedo,
                                EvalMode mode, EvalPassLog* log) {
    // Comes first, so an oversized field fails before the edge draw and any upload.
    QV_TRY(check_edge_term_size(gpu.desc));
    const std::array<std::uint32_t, 16> seeds = replicate_seeds(gpu.desc.seed);
    return eval_seed_set(gpu, params, albedo, mode, seeds, log);
}

Result<SeedSetResult> eval_pass(const EvalGpu& gpu, const ScalarParams& params, std::span<const float> albedo,
                                std::uint32_t seed, EvalPassLog* log) {
    // A single-seed set in primal mode, so neither the edge draw nor the gradient readback takes
    // place.
    const std::array<std::uint32_t, 1> seeds{seed};
    return eval_seed_set(gpu, params, albedo, EvalMode::Primal, seeds, log);
}

}  // namespace qv::trace::inverse
