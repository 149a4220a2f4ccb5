/*
 * Builds a CRS pair only once the transformation gate has accepted it, and renders such a pair as
 * text with a canonical label for each end.
 */
#include "geo/crs/crs_transform.hpp"

#include "foundation/util/debug_text.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/crs/transform_gate.hpp"

namespace qv::geo::crs {

gis::GisResult<CrsTransform> CrsTransform::create(CrsSpec source, CrsSpec target, bool always_xy) {
    // The gate has to read both specs before the next line moves them into the result.
    if (auto gate = transform_pair_supported(source, target); !gate) return gis::fail(gate.error());
    return CrsTransform(std::move(source), std::move(target), always_xy ? "always_xy" : "native");
}

gis::GisResult<std::string> CrsTransform::repr() const {
    // The source is labelled first, so its error is the one returned when both labels fail.
    auto source = canonical_label(source_);
    if (!source) return gis::fail(source.error());
    auto target = canonical_label(target_);
    if (!target) return gis::fail(target.error());
    return "CrsTransform(src_crs=" + foundation::util::debug_quote(*source) + ", dst_crs=" + foundation::util::debug_quote(*target) +
           ", axis_order_policy=" + foundation::util::debug_quote(policy_) + ")";
}

}  // namespace qv::geo::crs
