// The one error of the point-cloud readers (COPC datasets, their nodes and
// the LAZ data inside them). Its display text is a fixed prefix per kind
// followed by the carried I/O error's or message's text; the Python functions
// raise it with exactly that text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::formats::copc {

class PointCloudError {
public:
    enum class Kind : std::uint8_t { Io, Json, InvalidCopc, InvalidEpt, InvalidLaz, Unsupported, Http };

    static PointCloudError io(IoError error) {
        PointCloudError e(Kind::Io, error.display());
        e.os_code_ = error.os_code();
        return e;
    }
    static PointCloudError io_from_os(int errno_value) { return io(IoError::from_os(errno_value)); }
    // The end of the file inside a read of a known size.
    static PointCloudError unexpected_end() { return io(IoError::other("failed to fill whole buffer")); }
    static PointCloudError json(std::string text) { return PointCloudError(Kind::Json, std::move(text)); }
    static PointCloudError invalid_copc(std::string m) { return PointCloudError(Kind::InvalidCopc, std::move(m)); }
    static PointCloudError invalid_ept(std::string m) { return PointCloudError(Kind::InvalidEpt, std::move(m)); }
    static PointCloudError invalid_laz(std::string m) { return PointCloudError(Kind::InvalidLaz, std::move(m)); }
    static PointCloudError unsupported(std::string m) { return PointCloudError(Kind::Unsupported, std::move(m)); }
    static PointCloudError http(std::string m) { return PointCloudError(Kind::Http, std::move(m)); }

    Kind kind() const noexcept { return kind_; }
    // The carried text without the prefix.
    const std::string& message() const noexcept { return message_; }
    // "IO error: ", "JSON error: ", "Invalid COPC: ", "Invalid EPT: ",
    // "Invalid LAZ: ", "Unsupported: " or "HTTP error: ".
    static std::string_view prefix(Kind kind) noexcept;
    std::string display() const { return std::string(prefix(kind_)) + message_; }
    // The operating system's error number of an I/O error that has one (a
    // missing file's ENOENT, say).
    std::optional<int> os_code() const noexcept { return os_code_; }

private:
    PointCloudError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
    std::optional<int> os_code_;
};

template <class T>
using PointCloudResult = Result<T, PointCloudError>;

}  // namespace qv::formats::copc
