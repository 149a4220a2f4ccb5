/*
 * Renders four of the record's fields as debug text.
 */
#include "geo/vector_info/vector_info.hpp"

#include "foundation/util/debug_text.hpp"

namespace qv::geo::vector_info {

std::string VectorInfo::repr() const {
    // A layer called None reads Some("None"), which keeps it apart from an absent layer's bare
    // None.
    const std::string layer = layer_name ? "Some(" + foundation::util::debug_quote(*layer_name) + ")" : std::string("None");
    return "VectorInfo(path=" + foundation::util::debug_quote(path) + ", driver=" + foundation::util::debug_quote(driver) +
           ", layer_name=" + layer + ", feature_count=" + std::to_string(feature_count) + ")";
}

}  // namespace qv::geo::vector_info
