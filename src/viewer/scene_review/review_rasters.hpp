// The raster overlays of one review application, read as a whole: the
// header of every distinct path first, the decoded sizes of all listings
// summed against a budget before any pixel is decoded, then each distinct
// path decoded once and its pixels shared by every listing of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "formats/image/rgba_image.hpp"
#include "viewer/commands/scene_review_records.hpp"
#include "viewer/terrain/raster_overlay_stack.hpp"

namespace qv::viewer::scene_review {

// The most decoded RGBA8 memory the raster overlays of one application may
// take. A review state is outside input and may list any number of images
// (or one image any number of times), each up to the loader's 8192 x 8192
// (256 MiB decoded): fifty of them would take 12 GiB at once. 2 GiB holds
// eight images of the largest size, far more than a review draped over one
// terrain needs, and stays within what a host can be asked to hold.
inline constexpr std::uint64_t kMaxReviewRasterBytes = std::uint64_t{2} << 30;

// What the headers say the rasters are: each distinct path once, in the
// order first listed, with the size its header declares; for each listing
// the index of its path; and the decoded bytes of all listings (a path
// listed twice counts twice, though its layers share one copy of the
// pixels: the budget does not depend on how the listings are stored).
struct ReviewRasterPlan {
    std::vector<std::string> paths;
    std::vector<formats::image::ImageSize> sizes;
    std::vector<std::size_t> sources;
    std::uint64_t decoded_bytes = 0;
};

// Reads the headers, without decoding a pixel. Errors: the loader's text
// for the first path that cannot be read ("Failed to load overlay image
// '{path}': {reason}", an image over 8192 per side included), then "raster
// overlays decode to {bytes} bytes ({n} images), over the limit of {budget}
// bytes for one review" when the sum passes the budget.
Result<ReviewRasterPlan, std::string> plan_review_rasters(const std::vector<commands::ViewerRasterOverlayConfig>& rasters,
                                                          std::uint64_t budget_bytes = kMaxReviewRasterBytes);

// The layers of the listings, in their order, each with its name, extent,
// opacity (1 when none) and z-order (0 when none). Plans first, with its
// errors; a file that decodes larger than its header said (changed since)
// is held to the same budget.
Result<std::vector<terrain::OverlayLayer>, std::string> load_review_rasters(
    const std::vector<commands::ViewerRasterOverlayConfig>& rasters, std::uint64_t budget_bytes = kMaxReviewRasterBytes);

}  // namespace qv::viewer::scene_review
