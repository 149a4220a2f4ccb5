// The engine's one error value: a kind, the exact message, and the chain of
// causes that led to it. Every layer returns it (through `Result`); only the
// Python binding boundary turns it into an exception, choosing the exception
// type by the kind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"

namespace qv {

// An I/O failure as reported by a file or stream operation: either an
// operating-system error passed up unchanged (errno value) or one built from
// a message, of the catch-all kind "other".
class IoError {
public:
    static IoError from_os(int errno_value);
    // The same, its text led by what was being done to what ("cannot
    // remove /a/b"), so that a failure among many files says which one.
    static IoError from_os(int errno_value, std::string_view context);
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

enum class ErrorKind : std::uint8_t {
    // Failures of GPU work and of file access: the device, an upload, a
    // render, a readback, the memory budget, a capability the device lost,
    // input or output.
    Device,
    Upload,
    Render,
    Readback,
    Budget,
    DegradedCapability,
    Io,
    // A value the caller gave is refused.
    InvalidArgument,
    // Bytes or a record read back (a file, a cache entry) do not hold what
    // they must.
    InvalidData,
    // A valid request that this build, device or data set cannot serve.
    Unsupported,
    // State left broken by a fault inside an earlier call.
    Poisoned,
};

class Error {
public:
    static Error device(std::string_view message);
    static Error upload(std::string_view message);
    static Error render(std::string_view message);
    static Error readback(std::string_view message);
    static Error budget(std::string_view message);
    static Error degraded_capability(std::string_view message);
    // An Io error of the catch-all kind whose text is the message.
    static Error io(std::string_view message);
    static Error io(IoError error);
    // An Io error straight from the operating system.
    static Error from_os(int errno_value) { return io(IoError::from_os(errno_value)); }
    static Error from_os(int errno_value, std::string_view context) {
        return io(IoError::from_os(errno_value, context));
    }
    static Error invalid_argument(std::string_view message);
    static Error invalid_data(std::string_view message);
    static Error unsupported(std::string_view message);
    static Error poisoned(std::string_view message);

    ErrorKind kind() const noexcept { return kind_; }
    // The payload text: the message, or for Io the I/O error's own text
    // ("No such file or directory (os error 2)").
    std::string message() const;
    // The operating system's code of an Io error that came from it.
    std::optional<int> os_code() const noexcept { return io_ ? io_->os_code() : std::nullopt; }
    const IoError* io_error() const noexcept { return io_ ? &*io_ : nullptr; }
    // Whether this error or one of its causes is the system refusing memory
    // (ENOMEM): whatever a layer wrapped it in, the caller ran out of memory.
    bool is_out_of_memory() const noexcept;
    // Kind name as written in debug output ("Device", ..., "Io").
    std::string_view kind_name() const noexcept;
    // Label used in converted Python messages ("Device", ..., "IO").
    std::string_view label() const noexcept;
    // Text form: the message behind the kind's prefix ("Device error: m");
    // the kinds added for values and data have no prefix.
    std::string display() const;
    // Debug form, e.g. Device("m"); the pretty form puts the payload on its
    // own indented line. A cause is shown as the source of the error.
    std::string debug(bool pretty = false) const;

    // The error this one was caused by, if any, and so on down the chain.
    const Error* cause() const noexcept { return cause_.get(); }
    // The same error, caused by `cause` (which keeps its own chain). A cause
    // already present is kept below the new one.
    Error caused_by(Error cause) &&;
    Error caused_by(Error cause) const&;
    // A new error of the same kind whose message is `context`, caused by
    // this one: passing an error up a layer adds what that layer was doing
    // without losing the kind or the original message.
    Error with_context(std::string context) &&;
    Error with_context(std::string context) const&;
    // The message, then the message of each cause after ": ".
    std::string full_text() const;

private:
    Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    ErrorKind kind_;
    std::string message_;
    std::optional<IoError> io_;
    std::shared_ptr<const Error> cause_;
};

}  // namespace qv
