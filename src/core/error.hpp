// The error value of all GPU-facing code: context creation, uploads, passes,
// readbacks, the host-visible budget, lost capabilities and image file access.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qv {

// An I/O failure: either an operating-system error passed up unchanged
// (errno value) or one built from a message, of the catch-all kind "other".
class IoError {
public:
    static IoError from_os(int errno_value);
    static IoError other(std::string message);

    bool is_os() const noexcept { return os_code_.has_value(); }
    std::optional<int> os_code() const noexcept { return os_code_; }
    // Kind name of the failure: "Other" for built errors, otherwise the
    // errno's category ("NotFound", "PermissionDenied", ...).
    std::string_view kind_name() const noexcept;
    std::string display() const;
    std::string debug() const;

private:
    std::optional<int> os_code_;
    std::string message_;
};

enum class ErrorKind { Device, Upload, Render, Readback, Budget, DegradedCapability, Io };

class RenderError {
public:
    static RenderError device(std::string_view message);
    static RenderError upload(std::string_view message);
    static RenderError render(std::string_view message);
    static RenderError readback(std::string_view message);
    static RenderError budget(std::string_view message);
    static RenderError degraded_capability(std::string_view message);
    // An Io error of the catch-all kind whose text is the message.
    static RenderError io(std::string_view message);
    static RenderError io(IoError error);

    ErrorKind kind() const noexcept { return kind_; }
    // The payload text: the message, or for Io the I/O error's own text.
    std::string message() const;
    // Kind name as written in debug output ("Device", ..., "Io").
    std::string_view kind_name() const noexcept;
    // Label used in converted Python messages ("Device", ..., "IO").
    std::string_view label() const noexcept;
    // Text form, e.g. "Device error: m".
    std::string display() const;
    // Debug form, e.g. Device("m"); the pretty form puts the payload on its
    // own indented line.
    std::string debug(bool pretty = false) const;
    // Underlying cause: only an Io error has one, its I/O error.
    const IoError* cause() const noexcept { return io_ ? &*io_ : nullptr; }

private:
    RenderError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    ErrorKind kind_;
    std::string message_;
    std::optional<IoError> io_;
};

// A RenderError passed up with an optional short context text. With a
// context it displays as the context alone and names the RenderError as its
// cause; without one it behaves exactly like the RenderError itself.
class ContextError {
public:
    explicit ContextError(RenderError source) : source_(std::move(source)) {}
    ContextError(std::string context, RenderError source)
        : context_(std::move(context)), source_(std::move(source)) {}

    const std::optional<std::string>& context() const noexcept { return context_; }
    const RenderError& source() const noexcept { return source_; }
    std::string display() const;
    std::string debug(bool pretty = false) const;

private:
    std::optional<std::string> context_;
    RenderError source_;
};

template <class T>
using RenderResult = Result<T, RenderError>;

}  // namespace qv
