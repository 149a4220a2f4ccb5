#include "formats/copc/point_cloud_error.hpp"

namespace qv::formats::copc {

std::string_view PointCloudError::prefix(Kind kind) noexcept {
    switch (kind) {
        case Kind::Io: return "IO error: ";
        case Kind::Json: return "JSON error: ";
        case Kind::InvalidCopc: return "Invalid COPC: ";
        case Kind::InvalidEpt: return "Invalid EPT: ";
        case Kind::InvalidLaz: return "Invalid LAZ: ";
        case Kind::Unsupported: return "Unsupported: ";
        case Kind::Http: return "HTTP error: ";
    }
    return "";
}

}  // namespace qv::formats::copc
