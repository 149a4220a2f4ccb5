/*
 * Asks deterministic_mode() on each call and stores nothing: nearest when it is on, the wanted
 * value otherwise.
 */
#include "context/deterministic_filters.hpp"

#include "context/environment.hpp"

namespace qv::context {

WGPUFilterMode deterministic_filter(WGPUFilterMode wanted) {
    return deterministic_mode() ? WGPUFilterMode_Nearest : wanted;
}

WGPUMipmapFilterMode deterministic_mipmap_filter(WGPUMipmapFilterMode wanted) {
    return deterministic_mode() ? WGPUMipmapFilterMode_Nearest : wanted;
}

}  // namespace qv::context
