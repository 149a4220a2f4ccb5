#include "formats/height_codec/qvxz_error.hpp"

#include <cstdio>

namespace qv::formats::height_codec {

QvxzError QvxzError::invalid_argument(std::string message) {
    return {QvxzErrorKind::InvalidArgument, std::move(message), 0, 0};
}
QvxzError QvxzError::invalid_header(std::string message) {
    return {QvxzErrorKind::InvalidHeader, std::move(message), 0, 0};
}
QvxzError QvxzError::corrupt_page(std::uint64_t page, std::string reason) {
    return {QvxzErrorKind::CorruptPage, std::move(reason), page, 0};
}
QvxzError QvxzError::corrupt_page(std::uint64_t page, const QvxzError& cause) {
    return corrupt_page(page, cause.text());
}
QvxzError QvxzError::epsilon_mismatch(std::uint32_t requested_bits, std::uint32_t stream_bits) {
    return {QvxzErrorKind::EpsilonMismatch, {}, requested_bits, stream_bits};
}
QvxzError QvxzError::unsupported_version(std::uint16_t version) {
    return {QvxzErrorKind::UnsupportedVersion, {}, version, 0};
}
QvxzError QvxzError::truncated_stream(std::uint64_t needed, std::uint64_t available) {
    return {QvxzErrorKind::TruncatedStream, {}, needed, available};
}
QvxzError QvxzError::gpu_unavailable(std::string message) {
    return {QvxzErrorKind::GpuUnavailable, std::move(message), 0, 0};
}

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string QvxzError::text() const {
    switch (kind_) {
        case QvxzErrorKind::InvalidArgument: return "invalid_argument: " + message_;
        case QvxzErrorKind::InvalidHeader: return "invalid_header: " + message_;
        case QvxzErrorKind::CorruptPage: return "corrupt_page: page=" + std::to_string(a_) + " reason=" + message_;
        case QvxzErrorKind::EpsilonMismatch:
            return "epsilon_mismatch: requested_bits=0x" + hex32(static_cast<std::uint32_t>(a_)) +
                   " stream_bits=0x" + hex32(static_cast<std::uint32_t>(b_));
        case QvxzErrorKind::UnsupportedVersion: return "unsupported_version: qvxz/" + std::to_string(a_);
        case QvxzErrorKind::TruncatedStream:
            return "truncated_stream: needed=" + std::to_string(a_) + " available=" + std::to_string(b_);
        case QvxzErrorKind::GpuUnavailable: return "gpu_unavailable: " + message_;
    }
    return message_;
}

}  // namespace qv::formats::height_codec
