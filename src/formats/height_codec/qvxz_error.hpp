// The one error of every height codec operation. Its text is what callers
// show (the Python functions raise it unchanged), so each kind has a fixed
// prefix and a page error repeats the full text of what went wrong inside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"

namespace qv::formats::height_codec {

enum class QvxzErrorKind : std::uint8_t {
    InvalidArgument,
    InvalidHeader,
    CorruptPage,
    EpsilonMismatch,
    UnsupportedVersion,
    TruncatedStream,
    GpuUnavailable,
};

class QvxzError {
public:
    static QvxzError invalid_argument(std::string message);
    static QvxzError invalid_header(std::string message);
    static QvxzError corrupt_page(std::uint64_t page, std::string reason);
    // A page error whose reason is another error's full text.
    static QvxzError corrupt_page(std::uint64_t page, const QvxzError& cause);
    static QvxzError epsilon_mismatch(std::uint32_t requested_bits, std::uint32_t stream_bits);
    static QvxzError unsupported_version(std::uint16_t version);
    static QvxzError truncated_stream(std::uint64_t needed, std::uint64_t available);
    static QvxzError gpu_unavailable(std::string message);

    QvxzErrorKind kind() const noexcept { return kind_; }
    // The kind's prefix and the payload, e.g. "truncated_stream: needed=64 available=10".
    std::string text() const;
    // The message of the kinds that carry one (the reason of a page error).
    const std::string& message() const noexcept { return message_; }
    std::uint64_t page() const noexcept { return a_; }
    std::uint64_t needed() const noexcept { return a_; }
    std::uint64_t available() const noexcept { return b_; }

private:
    QvxzError(QvxzErrorKind kind, std::string message, std::uint64_t a, std::uint64_t b)
        : kind_(kind), message_(std::move(message)), a_(a), b_(b) {}
    QvxzErrorKind kind_;
    std::string message_;
    std::uint64_t a_ = 0;
    std::uint64_t b_ = 0;
};

template <class T>
using QvxzResult = Result<T, QvxzError>;

// Eight lower-case hex digits, as the codec's messages print bit patterns.
std::string hex32(std::uint32_t value);

}  // namespace qv::formats::height_codec
