// The declutter algorithm a client names, as the store's algorithm code.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::text::labels {

// "optimal" is 2 and "annealing" 1, in any ASCII letter case; every other
// name (one with a blank around it included) is the default placement, 0.
// Unknown names are not errors: a newer client may name an algorithm this
// store does not have.
std::uint32_t declutter_algorithm_code(std::string_view name);

}  // namespace qv::text::labels
