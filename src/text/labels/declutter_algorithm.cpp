#include "text/labels/declutter_algorithm.hpp"

#include <string>

#include "foundation/util/unicode_text.hpp"

namespace qv::text::labels {

std::uint32_t declutter_algorithm_code(std::string_view name) {
    const std::string lower = foundation::util::ascii_lower(name);
    if (lower == "optimal") return 2;
    if (lower == "annealing") return 1;
    return 0;
}

}  // namespace qv::text::labels
