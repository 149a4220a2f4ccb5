#include "geo/vector_info/vector_info.hpp"

#include "foundation/util/debug_text.hpp"

namespace qv::gis {

std::string VectorInfo::repr() const {
    const std::string layer = layer_name ? "Some(" + util::debug_quote(*layer_name) + ")" : std::string("None");
    return "VectorInfo(path=" + util::debug_quote(path) + ", driver=" + util::debug_quote(driver) +
           ", layer_name=" + layer + ", feature_count=" + std::to_string(feature_count) + ")";
}

}  // namespace qv::gis
