/*
 * Plans and then loads the raster overlays of a review. The plan maps each listing to the index of
 * its distinct path and adds up the sizes from the headers; the loader runs the plan, decodes path
 * by path and builds one layer per listing. The indices in plan.sources tie the steps together:
 * they address paths, sizes and decoded images alike, so these must keep the same order.
 */
#include "viewer/scene_review/review_rasters.hpp"

#include <unordered_map>
#include <utility>

namespace qv::viewer::scene_review {

namespace {

std::uint64_t rgba_bytes(std::uint32_t width, std::uint32_t height) {
    // Widening the first factor makes the whole product 64-bit; in 32 bits 65536 x 65536 would
    // already wrap to 0.
    return std::uint64_t{width} * height * 4;
}

std::string over_budget(std::uint64_t bytes, std::size_t images, std::uint64_t budget_bytes) {
    return "raster overlays decode to " + std::to_string(bytes) + " bytes (" + std::to_string(images) +
           " images), over the limit of " + std::to_string(budget_bytes) + " bytes for one review";
}

}  // namespace

Result<ReviewRasterPlan, std::string> plan_review_rasters(const std::vector<commands::ViewerRasterOverlayConfig>& rasters,
                                                          std::uint64_t budget_bytes) {
    ReviewRasterPlan plan;
    plan.sources.reserve(rasters.size());
    std::unordered_map<std::string, std::size_t> index_of_path;
    for (const commands::ViewerRasterOverlayConfig& raster : rasters) {
        // The index offered is the slot a new path is about to take; a known path keeps its old
        // one. Listing a, b, a gives paths {a, b} and sources {0, 1, 0}.
        auto [it, added] = index_of_path.try_emplace(raster.path, plan.paths.size());
        if (added) {
            auto size = terrain::read_overlay_image_size(raster.path);
            if (!size) return unexpected(size.error().message());
            plan.paths.push_back(raster.path);
            plan.sizes.push_back(*size);
        }
        const formats::image::ImageSize& size = plan.sizes[it->second];
        plan.sources.push_back(it->second);
        // Each listing is at most 256 MiB: no count a request can carry
        // brings the sum near 2^64.
        plan.decoded_bytes += rgba_bytes(size.width, size.height);
    }
    // Compared only after all headers are read, so the message reports the full sum. A sum equal
    // to the budget passes.
    if (plan.decoded_bytes > budget_bytes)
        return unexpected(over_budget(plan.decoded_bytes, rasters.size(), budget_bytes));
    return plan;
}

Result<std::vector<terrain::OverlayLayer>, std::string> load_review_rasters(
    const std::vector<commands::ViewerRasterOverlayConfig>& rasters, std::uint64_t budget_bytes) {
    auto plan = plan_review_rasters(rasters, budget_bytes);
    if (!plan) return unexpected(std::move(plan).error());

    std::vector<std::size_t> listings(plan->paths.size(), 0);
    for (const std::size_t source : plan->sources) ++listings[source];

    // Each distinct path once. A file replaced since its header was read
    // may decode larger: its listings are counted again at the decoded size.
    std::vector<terrain::OverlayLayer> decoded;
    decoded.reserve(plan->paths.size());
    std::uint64_t total = plan->decoded_bytes;
    for (std::size_t i = 0; i < plan->paths.size(); ++i) {
        // Name, extent, opacity and z-order are fillers here; the loop over the listings sets all
        // four.
        auto image = terrain::load_overlay_image({}, plan->paths[i], std::nullopt, 1.0f, 0);
        if (!image) return unexpected(image.error().message());
        const std::uint64_t declared = rgba_bytes(plan->sizes[i].width, plan->sizes[i].height);
        // Swaps the declared share of this path for the real one. The subtraction cannot go below
        // zero, since total still contains that share. Declared 100 x 100, decoded 200 x 100 and
        // listed twice: 80000 bytes go out, 160000 come in.
        total = total - declared * listings[i] + rgba_bytes(image->width, image->height) * listings[i];
        if (total > budget_bytes) return unexpected(over_budget(total, rasters.size(), budget_bytes));
        decoded.push_back(std::move(*image));
    }

    // The listings of one path share its decoded pixels.
    std::vector<terrain::OverlayLayer> layers;
    layers.reserve(rasters.size());
    for (std::size_t i = 0; i < rasters.size(); ++i) {
        const commands::ViewerRasterOverlayConfig& raster = rasters[i];
        // Copied rather than moved, because a later listing may need the same entry.
        terrain::OverlayLayer layer = decoded[plan->sources[i]];
        layer.name = raster.name;
        layer.extent = raster.extent;
        layer.opacity = raster.opacity.value_or(1.0f);
        layer.z_order = raster.z_order.value_or(0);
        layers.push_back(std::move(layer));
    }
    return layers;
}

}  // namespace qv::viewer::scene_review
