/*
 * Makes the GPU maps of an environment light (irradiance, specular and BRDF table) and keeps them
 * for reuse. IBL::ensure_gpu_resources is the main path: under the state's mutex it settles a
 * quality tier, returns the kept maps if device and tier still match, and otherwise fits the sizes
 * to a memory cap, builds the maps and stores them with their views and sampler. The build runs on
 * the render device, or on a helper device whose results are read back and uploaded. Clearing the
 * state makes the next call build again.
 */
#include "render/lighting/gpu/ibl_wrapper.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/context/helper_device.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "render/ibl/gpu_objects.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/user_cache_folder.hpp"

namespace qv::render::lighting {
namespace {

constexpr std::string_view kWrapperTarget = "quarvex::lighting::ibl_wrapper";
constexpr std::string_view kBudgetTarget = "quarvex::util::memory_budget";
// Opens the byte string of dizuvizuz_bytes, so changing this text changes the identity of every
// light.
constexpr std::string_view kIdentityDomain = "quarvex.terrain.ibl/v1";

std::string mib(std::uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

// Converts by number, so both enums must list their tiers in the same order with the same values.
render::ibl::IBLQuality renderer_quality(TextureQualityTier tier) {
    return static_cast<render::ibl::IBLQuality>(static_cast<std::uint8_t>(tier));
}

std::uint64_t estimate(const IblBuildSizes& s) {
    return foundation::memory::total_ibl_bytes_explicit(s.base, s.specular, s.mips, s.irradiance, s.brdf);
}

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies the exact bit pattern, so 0.0 and -0.0 give different bytes.
void append_f32(std::vector<std::uint8_t>& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    append_u32(out, bits);
}

// A renderer on `device` that builds maps of the given sizes.
Result<std::shared_ptr<render::ibl::IBLRenderer>> sized_renderer(const gpu::Device& device,
                                                                 render::ibl::IBLQuality quality,
                                                                 const IblBuildSizes& sizes) {
    auto created = render::ibl::IBLRenderer::create(device, quality);
    QV_TRY(created);
    auto renderer = std::make_shared<render::ibl::IBLRenderer>(std::move(*created));
    // The sizes are set after creation so that the fitted values, not those implied by the
    // quality, decide what is built. Levels, irradiance and BRDF size have floors here of 1, 32
    // and 16.
    renderer->set_base_resolution(sizes.base);
    renderer->set_specular_size(sizes.specular);
    renderer->set_specular_mip_levels(std::max<std::uint32_t>(sizes.mips, 1));
    renderer->set_irradiance_size(std::max<std::uint32_t>(sizes.irradiance, 32));
    renderer->set_brdf_size(std::max<std::uint32_t>(sizes.brdf, 16));
    renderer->invalidate_cache_key();
    return renderer;
}

// The maps computed by a renderer made on the helper device with the
// settings of `like` (sizes and kept-copy folder), read back there and
// uploaded to `device`. The error contexts are those of the maps made on
// the process device.
Result<std::pair<std::shared_ptr<render::ibl::IBLRenderer>, IblUploadedMaps>> maps_on_helper(
    const render::ibl::IBLRenderer& like, const IblBuildSizes& sizes, const formats::files::HdrImage& image,
    const gpu::context::HelperDevice& helper, const gpu::Device& device, const gpu::Queue& queue) {
    auto sized = sized_renderer(helper.device, like.quality(), sizes);
    QV_TRY(sized);
    auto renderer = std::move(*sized);
    // The helper's renderer takes over the folder, the path and the rule for unreadable copies, so
    // both renderers work with the same kept copies. Without a configuration it runs uncached.
    if (const auto& kept = like.cache_config()) {
        if (auto configured = renderer->configure_cache(kept->dir, kept->hdr_path, kept->unreadable); !configured)
            return unexpected(std::move(configured).error().with_context("Failed to configure IBL cache"));
    }
    if (auto loaded = renderer->load_environment_map(helper.device, helper.queue, image.data, image.width, image.height);
        !loaded) {
        return unexpected(std::move(loaded).error().with_context("Failed to upload environment map"));
    }
    if (auto built = renderer->initialize(helper.device, helper.queue); !built)
        return unexpected(std::move(built).error().with_context("Failed to build IBL resources"));
    // These point into the renderer, which therefore has to outlive the downloads below.
    const auto* irradiance = renderer->irradiance_map();
    const auto* specular = renderer->specular_map();
    const auto* brdf = renderer->brdf_lut();
    if (!irradiance) return unexpected(Error::render("Irradiance texture missing"));
    if (!specular) return unexpected(Error::render("Specular texture missing"));
    if (!brdf) return unexpected(Error::render("BRDF LUT texture missing"));

    // The transfers use the sizes the renderer reports after building rather than those requested,
    // so that download and upload agree with the real textures.
    const render::ibl::MapSizes made = renderer->map_sizes();
    // Gives all six transfers below the same error context. Both returns must have the same type,
    // hence the decltype around the error.
    const auto copied = [](auto result) {
        if (!result) return decltype(result)(unexpected(std::move(result).error().with_context("Failed to build IBL resources")));
        return result;
    };
    using IBLRenderer = render::ibl::IBLRenderer;
    auto irradiance_bytes =
        copied(IBLRenderer::download_cubemap(helper.device, helper.queue, *irradiance, made.irradiance_size, 1));
    QV_TRY(irradiance_bytes);
    // The specular map is copied with all its mip levels, while the irradiance map has a single
    // one.
    auto specular_bytes = copied(IBLRenderer::download_cubemap(helper.device, helper.queue, *specular,
                                                               made.specular_size, specular->mip_level_count()));
    QV_TRY(specular_bytes);
    auto brdf_bytes = copied(IBLRenderer::download_2d(helper.device, helper.queue, *brdf, made.brdf_size, made.brdf_size));
    QV_TRY(brdf_bytes);
    auto irradiance_up = copied(IBLRenderer::upload_cubemap(device, queue, made.irradiance_size, 1, *irradiance_bytes));
    QV_TRY(irradiance_up);
    auto specular_up = copied(IBLRenderer::upload_cubemap(device, queue, made.specular_size,
                                                          specular->mip_level_count(), *specular_bytes));
    QV_TRY(specular_up);
    auto brdf_up = copied(IBLRenderer::upload_2d(device, queue, made.brdf_size, made.brdf_size, *brdf_bytes));
    QV_TRY(brdf_up);
    // The renderer is handed back along with the uploads, although its own textures belong to the
    // helper device; IblGpuState::textures prefers the uploaded ones for that reason.
    return std::pair{std::move(renderer),
                     IblUploadedMaps{std::move(*irradiance_up), std::move(*specular_up), std::move(*brdf_up)}};
}

}  // namespace

// The order is irradiance, specular, BRDF table, and ensure_gpu_resources unpacks it by position.
// Uploaded maps come first because in that case the renderer's own textures live on another device
// and cannot be bound on this one. The pointers are borrowed from the state.
std::array<const gpu::resources::TrackedTexture*, 3> IblGpuState::textures() const noexcept {
    if (uploaded) return {&uploaded->irradiance.texture, &uploaded->specular.texture, &uploaded->brdf.texture};
    if (!renderer) return {nullptr, nullptr, nullptr};
    return renderer->textures();
}

std::optional<std::string> default_ibl_cache_folder() {
    auto folder = foundation::util::engine_cache_folder("ibl");
    if (!folder) return std::nullopt;
    return folder->string();
}

// Never fails the build: a missing folder, one that cannot be prepared or one the renderer refuses
// is logged, and the maps are computed without a cache. A folder set by the caller is treated more
// strictly in ensure_gpu_resources, where a refusal ends the call.
void configure_default_cache(render::ibl::IBLRenderer& renderer, const std::string& hdr_path) {
    const std::optional<std::string> folder = default_ibl_cache_folder();
    if (!folder) {
        foundation::util::log::record(foundation::util::log::Level::Info, kWrapperTarget,
                    [] { return std::string("No user cache folder (HOME unset); IBL maps are not cached"); });
        return;
    }
    // Holds the first thing that went wrong; the renderer is configured only if the folder could
    // be prepared.
    std::optional<std::string> problem = foundation::util::prepare_private_folder(*folder);
    if (!problem) {
        auto configured = renderer.configure_cache(*folder, hdr_path, render::ibl::UnreadableCache::Recompute);
        if (!configured) problem = configured.error().full_text();
    }
    if (problem) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kWrapperTarget,
                    [&] { return "IBL cache folder unusable, computing the maps without it: " + *problem; });
    }
}

// Takes the lock and notes how many exceptions are already in flight, which the destructor needs
// for comparison.
PoisonableMutex::Guard::Guard(PoisonableMutex& owner)
    : owner_(owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

// A higher count than at entry means that an exception is leaving the guarded scope, so the state
// may be half changed. Comparing with the count at entry instead of zero lets a guard be used
// during unwinding without poisoning the mutex. An error returned as a Result does not poison. The
// flag is written while the lock is still held, as members are destroyed after this body.
PoisonableMutex::Guard::~Guard() {
    if (std::uncaught_exceptions() > exceptions_at_entry_) owner_.poisoned_ = true;
}

std::uint32_t tier_base_resolution(TextureQualityTier tier) noexcept {
    return render::ibl::tier_sizes(renderer_quality(tier)).specular_size;
}

std::string_view tier_lower_name(TextureQualityTier tier) noexcept {
    switch (tier) {
        case TextureQualityTier::Low: return "low";
        case TextureQualityTier::Medium: return "medium";
        case TextureQualityTier::High: return "high";
        case TextureQualityTier::Ultra: return "ultra";
    }
    // Reached only by a value outside the four tiers.
    return "medium";
}

// Starts from the tier's preset sizes with a base of at least 32 and shrinks them one step at a
// time until the estimate is within the cap. Sizes that fit at once are returned unchanged and
// without a warning.
IblBuildSizes fit_ibl_sizes(std::uint32_t base_resolution, TextureQualityTier tier) {
    const render::ibl::TierSizes t = render::ibl::tier_sizes(renderer_quality(tier));
    IblBuildSizes s{std::max<std::uint32_t>(base_resolution, 32), t.irradiance_size, t.specular_size,
                    t.specular_mip_levels, render::ibl::kBrdfSize, 0};
    s.estimate_bytes = estimate(s);
    if (s.estimate_bytes <= kIblSizeCapBytes) return s;
    foundation::util::log::record(foundation::util::log::Level::Warn, kWrapperTarget, [&] {
        return "IBL estimate " + mib(s.estimate_bytes) + " MiB exceeds default cap " + mib(kIblSizeCapBytes) +
               " MiB; enforcing degrade order";
    });
    // The estimate is renewed after each step, so shrinking stops at the first set that fits. Base
    // and specular take turns: from 512 and 512, specular drops to 256, then base to 256, then
    // specular to 128.
    while (s.estimate_bytes > kIblSizeCapBytes) {
        // The specular chain gives up its sharpest level first, while it is
        // at least as large as the environment it is filtered from: its
        // rougher levels keep their sizes and the chain still ends at the
        // tier's 8 x 8, so a higher tier never shades a rough surface worse
        // than a lower one (dropping levels from the end instead left the
        // largest tier one mirror-sharp level for every roughness).
        if (s.specular > 8 && s.mips > 1 && s.specular >= s.base) {
            // Halving the edge and dropping one level together leave the smallest level as it was:
            // 512 with 7 levels ends at 512 >> 6 = 8, and 256 with 6 levels ends at 256 >> 5 = 8.
            s.specular /= 2;
            --s.mips;
        } else if (s.base > 32) {
            // The floor matters for sizes that are not powers of two: 48 becomes 32, not 24.
            s.base = std::max<std::uint32_t>(s.base / 2, 32);
        } else if (s.mips > 1) {
            --s.mips;
        } else if (s.irradiance > 32) {
            s.irradiance = std::max<std::uint32_t>(s.irradiance / 2, 32);
        } else if (s.brdf > 64) {
            s.brdf = std::max<std::uint32_t>(s.brdf / 2, 64);
        } else {
            foundation::util::log::record(foundation::util::log::Level::Warn, kWrapperTarget, [&] {
                return "Reached minimal IBL settings but still above cap: " + mib(s.estimate_bytes) + " MiB";
            });
            // Nothing is left to shrink, so the smallest sizes are returned even though they
            // exceed the cap; the caller gets a warning in the log, not an error.
            break;
        }
        s.estimate_bytes = estimate(s);
    }
    return s;
}

// Rates a tier by its preset sizes, without regard to an IBL's base resolution, and serves
// cap_tier_to_budget and the memory report. It is separate from the estimate in fit_ibl_sizes,
// which rates the sizes to be built.
std::uint64_t tier_estimate_bytes(TextureQualityTier tier) noexcept {
    const render::ibl::TierSizes table = render::ibl::tier_sizes(renderer_quality(tier));
    const std::uint32_t levels = static_cast<std::uint32_t>(tier) + 5;
    std::uint64_t bytes = std::uint64_t{48} * table.irradiance_size * table.irradiance_size + 2 * 1024 * 1024;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Each level has half the edge of the one before: 256 adds 256 * 256 * 48 bytes = 3 MiB,
        // and 128 adds 0.75 MiB. The 64-bit type keeps large edges from wrapping in the product.
        const std::uint64_t edge = std::uint64_t{table.specular_size} >> level;
        bytes += edge * edge * 48;
    }
    return bytes;
}

// Goes down one tier per pass, which relies on the tiers being numbered consecutively from Low
// upwards. Low ends the loop and is returned whatever its estimate.
TextureQualityTier cap_tier_to_budget(TextureQualityTier tier) {
    while (tier != TextureQualityTier::Low && tier_estimate_bytes(tier) > kIblTierBudgetBytes) {
        const auto lower = static_cast<TextureQualityTier>(static_cast<std::uint8_t>(tier) - 1);
        foundation::util::log::record(foundation::util::log::Level::Warn, kWrapperTarget, [&] {
            return "IBL quality " + std::string(foundation::memory::tier_name(tier)) + " estimates " +
                   mib(tier_estimate_bytes(tier)) + " MiB; downgrading to " + std::string(foundation::memory::tier_name(lower));
        });
        tier = lower;
    }
    return tier;
}

TextureQualityTier auto_quality_tier(const gpu::AdapterInfo& adapter) {
    // The reported device type decides wherever it is specific; only Other goes on to the name.
    switch (adapter.device_type) {
        case gpu::DeviceType::DiscreteGpu: return TextureQualityTier::High;
        case gpu::DeviceType::IntegratedGpu:
        case gpu::DeviceType::VirtualGpu:
        case gpu::DeviceType::Cpu: return TextureQualityTier::Low;
        case gpu::DeviceType::Other: break;
    }
    std::string name = adapter.name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes outside ASCII can be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto has = [&](std::string_view word) { return name.find(word) != std::string::npos; };
    // A maker's word alone is not enough: a word for the product family must occur as well. A name
    // that matches nothing counts as discrete and gets High.
    const bool integrated = (has("intel") && (has("uhd") || has("iris"))) ||
                            (has("amd") && has("radeon") && has("graphics")) ||
                            (has("apple") && (has("m1") || has("m2")));
    return integrated ? TextureQualityTier::Low : TextureQualityTier::High;
}

// A built-in light that needs no file: an 8 x 4 image, brightest in the first row, with a slight
// blue tint. The path is only a label.
IBL IBL::neutral_ridev() {
    IBL out;
    out.path = "<ridev-neutral-ibl>";
    out.intensity = 1.0f;
    out.rotation_deg = 0.0f;
    out.base_resolution = 128;
    out.quality_auto = false;
    out.quality = TextureQualityTier::Low;
    auto image = std::make_shared<formats::files::HdrImage>();
    image->width = 8;
    image->height = 4;
    for (std::uint32_t row = 0; row < 4; ++row) {
        // Falls evenly from 0.30 in row 0 to 0.08 in row 3; row 1 gives 2/3 * 0.22 + 0.08, about
        // 0.227.
        const float c = (1.0f - static_cast<float>(row) / 3.0f) * 0.22f + 0.08f;
        for (std::uint32_t x = 0; x < 8; ++x) {
            image->data.push_back(c);
            image->data.push_back(1.02f * c);
            image->data.push_back(1.08f * c);
        }
    }
    out.hdr_image = std::move(image);
    return out;
}

// Lists what defines the light in a fixed order and encoding, so equal settings and pixels give
// equal bytes on any machine. Reordering or adding a field changes the result for every light. The
// path and the cache settings are left out.
Result<std::vector<std::uint8_t>> IBL::dizuvizuz_bytes() const {
    if (!hdr_image) return unexpected(Error::invalid_argument("HDR image data missing for DIZUVIZUZ identity"));
    std::vector<std::uint8_t> out(kIdentityDomain.begin(), kIdentityDomain.end());
    out.push_back(0);
    // The dimensions are needed because the samples alone cannot tell an 8 x 4 image from a 4 x 8
    // one.
    append_u32(out, hdr_image->width);
    append_u32(out, hdr_image->height);
    out.reserve(out.size() + hdr_image->data.size() * 4 + 20);
    for (float sample : hdr_image->data) append_f32(out, sample);
    append_f32(out, intensity);
    append_f32(out, rotation_deg);
    // This is the tier set on the object, not the one derived from an adapter; the flag after it
    // tells "auto" apart from a fixed choice of the same tier.
    const std::string_view tier = foundation::memory::tier_name(quality);
    out.insert(out.end(), tier.begin(), tier.end());
    out.push_back(quality_auto ? 1 : 0);
    append_u32(out, base_resolution);
    return out;
}

// A poisoned state is left untouched, and ensure_gpu_resources goes on reporting it. Resources
// handed out earlier stay alive through their own shared pointers.
void IBL::clear_gpu_state() const {
    PoisonableMutex::Guard guard(gpu_state->mutex);
    if (!guard.poisoned()) gpu_state->state.reset();
}

// Also turns off the default folder, so passing no folder means no caching at all. The kept maps
// are dropped so that the next build uses the new setting.
void IBL::set_cache_folder(std::optional<std::string> folder) {
    default_cache = false;
    cache_dir = std::move(folder);
    clear_gpu_state();
}

gpu::SamplerSpec ibl_environment_sampler_spec() {
    return gpu::context::deterministic_sampler(gpu::clamped_sampler("ibl.env.sampler", WGPUFilterMode_Linear));
}

Result<std::shared_ptr<const IblGpuResources>> IBL::ensure_gpu_resources() const {
    // Held for the whole call, so that of two threads asking at once the second waits and finds
    // the first one's maps instead of building them again.
    PoisonableMutex::Guard guard(gpu_state->mutex);
    if (guard.poisoned()) return unexpected(Error::poisoned("GPU state mutex poisoned"));
    if (!hdr_image) return unexpected(Error::invalid_argument("HDR image data missing for IBL resource upload"));
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    const gpu::context::GpuContext& ctx = **context;
    auto adapter = gpu::adapter_info(ctx.adapter);
    QV_TRY(adapter);

    // A local choice: the object's own quality stays as set, and "auto" is resolved anew on each
    // call.
    TextureQualityTier tier = quality;
    if (quality_auto) {
        tier = auto_quality_tier(*adapter);
        foundation::util::log::record(foundation::util::log::Level::Info, kBudgetTarget, [&] {
            return tier == TextureQualityTier::High
                       ? "Detected discrete GPU (" + adapter->name + "), selecting High IBL quality tier"
                       : "Detected integrated GPU (" + adapter->name + "), selecting Low IBL quality tier";
        });
    }

    const TextureQualityTier initial_tier = tier;
    tier = cap_tier_to_budget(tier);
    const render::ibl::TierSizes table = render::ibl::tier_sizes(renderer_quality(tier));
    foundation::memory::MemoryUsageReport report;
    report.ibl_irradiance = std::uint64_t{48} * table.irradiance_size * table.irradiance_size;
    report.ibl_brdf_lut = 2 * 1024 * 1024;
    // Specular is the remainder, so the three parts add up to the tier's estimate exactly.
    report.ibl_specular = tier_estimate_bytes(tier) - report.ibl_irradiance - report.ibl_brdf_lut;
    report.log_summary("IBL::" + std::string(foundation::memory::tier_name(tier)));
    if (tier != initial_tier) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kWrapperTarget, [&] {
            return "Adjusted IBL quality from " + std::string(foundation::memory::tier_name(initial_tier)) + " to " +
                   std::string(foundation::memory::tier_name(tier)) + " based on adapter '" + adapter->name + "' budget";
        });
    }

    // Only the device and the tier are compared. Any other setting that affects the maps must be
    // followed by clear_gpu_state, as set_cache_folder does, or the old maps are returned.
    if (gpu_state->state && gpu_state->state->device.get() == ctx.device().get() && gpu_state->state->tier == tier)
        return gpu_state->state->resources;

    const IblBuildSizes sizes = fit_ibl_sizes(base_resolution, tier);
    auto sized = sized_renderer(ctx.device(), renderer_quality(tier), sizes);
    QV_TRY(sized);
    auto renderer = std::move(*sized);
    if (cache_dir) {
        if (auto configured = renderer->configure_cache(*cache_dir, path); !configured)
            return unexpected(std::move(configured).error().with_context("Failed to configure IBL cache"));
    } else if (default_cache) {
        configure_default_cache(*renderer, path);
    }
    std::shared_ptr<const IblUploadedMaps> uploaded;
    if (gpu::context::helper_device_pays(ctx)) {
        // The renderer is told about the image before being asked for a kept copy, which belongs
        // to a particular environment. If a copy exists the helper is skipped.
        renderer->describe_environment(hdr_image->data, hdr_image->width, hdr_image->height);
        if (!renderer->kept_copy_exists()) {
            auto helper = gpu::context::helper_device(ctx);
            if (helper) {
                auto made = maps_on_helper(*renderer, sizes, *hdr_image, *helper, ctx.device(), ctx.queue());
                QV_TRY(made);
                // Replaces the renderer made above by the helper's, so that the stored state holds
                // the one that computed the maps. A failure on the helper ends the call; only the
                // lack of a helper falls back to the render device.
                renderer = std::move(made->first);
                uploaded = std::make_shared<const IblUploadedMaps>(std::move(made->second));
            } else {
                // No second device: the maps are made where they always were.
                foundation::util::log::record(foundation::util::log::Level::Warn, kWrapperTarget, [&] {
                    return "Computing the IBL maps on the render device: " + helper.error().full_text();
                });
            }
        }
    }
    // Taken when a helper is not worth its cost, a kept copy exists or no helper could be had.
    if (!uploaded) {
        if (auto loaded = renderer->load_environment_map(ctx.device(), ctx.queue(), hdr_image->data,
                                                         hdr_image->width, hdr_image->height);
            !loaded) {
            return unexpected(std::move(loaded).error().with_context("Failed to upload environment map"));
        }
        if (auto built = renderer->initialize(ctx.device(), ctx.queue()); !built)
            return unexpected(std::move(built).error().with_context("Failed to build IBL resources"));
    }
    // The resources stay null until the views exist; the state is assembled first so that
    // textures() can choose between uploaded and rendered maps.
    IblGpuState made_state{renderer, ctx.device(), nullptr, tier, uploaded};
    const auto [irradiance, specular, brdf] = made_state.textures();
    if (!irradiance) return unexpected(Error::render("Irradiance texture missing"));
    if (!specular) return unexpected(Error::render("Specular texture missing"));
    if (!brdf) return unexpected(Error::render("BRDF LUT texture missing"));

    auto irradiance_view = render::ibl::detail::cube_view(*irradiance, "ibl.irradiance.shared", irradiance->mip_level_count());
    QV_TRY(irradiance_view);
    auto specular_view = render::ibl::detail::cube_view(*specular, "ibl.specular.shared", specular->mip_level_count());
    QV_TRY(specular_view);
    auto brdf_view = render::ibl::detail::image_view(*brdf, "ibl.brdf_lut.shared");
    QV_TRY(brdf_view);
    auto sampler = gpu::create_sampler(ctx.device(), ibl_environment_sampler_spec());
    QV_TRY(sampler);
    auto resources = std::make_shared<IblGpuResources>();
    resources->irradiance_view = std::move(*irradiance_view);
    resources->specular_view = std::move(*specular_view);
    resources->brdf_view = std::move(*brdf_view);
    resources->sampler = std::move(*sampler);
    // Read from the texture, so it is the number of levels really there.
    resources->specular_mips = specular->mip_level_count();

    std::shared_ptr<const IblGpuResources> shared = resources;
    made_state.resources = shared;
    // Stored only after every step that can return an error, so a failed call leaves the previous
    // state in place.
    gpu_state->state = std::move(made_state);
    foundation::util::log::record(foundation::util::log::Level::Info, kWrapperTarget, [&] {
        const std::uint64_t total =
            foundation::memory::total_ibl_bytes_explicit(sizes.base, sizes.specular, sizes.mips, sizes.irradiance, sizes.brdf);
        return "IBL final sizes: base=" + std::to_string(sizes.base) + " irr=" + std::to_string(sizes.irradiance) +
               " spec=" + std::to_string(sizes.specular) + " (mips=" + std::to_string(sizes.mips) +
               ") brdf=" + std::to_string(sizes.brdf) + " -> " + mib(total) + " MiB";
    });
    return shared;
}

}  // namespace qv::render::lighting
