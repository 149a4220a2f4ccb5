#include "terrain/params/surface_settings.hpp"

#include <limits>
#include <string>

namespace qv::terrain::params {

Result<std::int32_t> i32_setting(std::int64_t value, std::string_view name) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return unexpected(Error::invalid_argument(std::string(name) + " must fit in a 32-bit integer"));
    return static_cast<std::int32_t>(value);
}

}  // namespace qv::terrain::params
