#include "terrain/params/detail_settings.hpp"

#include "foundation/util/unicode_text.hpp"

namespace qv::terrain::params {

Error detail_normal_path_type_error() {
    return Error::invalid_argument("detail_normal_path must be a non-empty string or None");
}

Result<std::string> check_detail_normal_path(std::string_view path) {
    if (foundation::util::trim_white_space(path).empty())
        return unexpected(Error::invalid_argument("detail_normal_path must not be empty"));
    return std::string(path);
}

Result<void> check_detail_sigma_px(float sigma) {
    if (!(sigma > 0.0f)) return unexpected(Error::invalid_argument("detail_sigma_px must be > 0"));
    return {};
}

Result<void> check_detail_strength(float strength) {
    if (!(strength >= 0.0f && strength <= 1.0f))
        return unexpected(Error::invalid_argument("detail_strength must be in [0, 1]"));
    return {};
}

Result<void> check_detail_path_present(const DetailSettingsNative& detail) {
    if (detail.enabled && detail.detail_strength > 0.0f && !detail.detail_normal_path)
        return unexpected(
            Error::invalid_argument("detail_normal_path is required when detail is enabled and detail_strength > 0"));
    return {};
}

}  // namespace qv::terrain::params
