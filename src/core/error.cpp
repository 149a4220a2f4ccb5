/*
 * Builds the error values and renders each in two forms, display for readers and debug for a
 * structured dump. The forms nest: ContextError calls into RenderError, which calls into IoError
 * when it carries one. Whether an optional is set, the errno, the I/O error or the context,
 * decides which text is used at each level.
 */
#include "core/error.hpp"

#include <cerrno>
#include <cstring>

#include "util/debug_text.hpp"

namespace qv {

namespace {

// Kind names of OS errors, in the vocabulary the debug form prints.
std::string_view os_kind_name(int code) {
    switch (code) {
        case ENOENT: return "NotFound";
        case EACCES:
        case EPERM: return "PermissionDenied";
        case EEXIST: return "AlreadyExists";
        case EINTR: return "Interrupted";
        case EINVAL: return "InvalidInput";
        case ENOTDIR: return "NotADirectory";
        case EISDIR: return "IsADirectory";
        case ENOSPC: return "StorageFull";
        case EROFS: return "ReadOnlyFilesystem";
        case EPIPE: return "BrokenPipe";
        case EAGAIN: return "WouldBlock";
        case ETIMEDOUT: return "TimedOut";
        case ENOTEMPTY: return "DirectoryNotEmpty";
        case ENOMEM: return "OutOfMemory";
        case EFBIG: return "FileTooLarge";
        case ECONNREFUSED: return "ConnectionRefused";
        case ECONNRESET: return "ConnectionReset";
        case EADDRINUSE: return "AddrInUse";
        default: return "Uncategorized";
    }
}

// Needs the GNU signature, which returns the text pointer; the POSIX one returns an int. The text
// is copied into a string before buf goes out of scope.
std::string os_message(int code) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error");
}

}  // namespace

IoError IoError::from_os(int errno_value) {
    IoError e;
    // Having a code at all marks this as an OS error for the three text methods, so even a code of
    // 0 counts and gets the kind "Uncategorized".
    e.os_code_ = errno_value;
    e.message_ = os_message(errno_value);
    return e;
}

IoError IoError::other(std::string message) {
    IoError e;
    e.message_ = std::move(message);
    return e;
}

std::string_view IoError::kind_name() const noexcept {
    return os_code_ ? os_kind_name(*os_code_) : std::string_view("Other");
}

// For ENOENT on Linux this gives "No such file or directory (os error 2)"; a built error shows its
// message alone.
std::string IoError::display() const {
    if (os_code_) return message_ + " (os error " + std::to_string(*os_code_) + ")";
    return message_;
}

std::string IoError::debug() const {
    if (os_code_) {
        return "Os { code: " + std::to_string(*os_code_) + ", kind: " + std::string(kind_name()) +
               ", message: " + util::debug_quote(message_) + " }";
    }
    return "Custom { kind: Other, error: " + util::debug_quote(message_) + " }";
}

RenderError RenderError::device(std::string_view m) { return {ErrorKind::Device, std::string(m)}; }
RenderError RenderError::upload(std::string_view m) { return {ErrorKind::Upload, std::string(m)}; }
RenderError RenderError::render(std::string_view m) { return {ErrorKind::Render, std::string(m)}; }
RenderError RenderError::readback(std::string_view m) { return {ErrorKind::Readback, std::string(m)}; }
RenderError RenderError::budget(std::string_view m) { return {ErrorKind::Budget, std::string(m)}; }
RenderError RenderError::degraded_capability(std::string_view m) {
    return {ErrorKind::DegradedCapability, std::string(m)};
}

// Goes through IoError::other, so the text gets no errno suffix and cause() is still non-null.
RenderError RenderError::io(std::string_view message) { return io(IoError::other(std::string(message))); }

RenderError RenderError::io(IoError error) {
    // message_ stays empty for this kind. The text lives in io_, which is why message() and
    // debug() look there first.
    RenderError e(ErrorKind::Io, {});
    e.io_ = std::move(error);
    return e;
}

std::string RenderError::message() const { return io_ ? io_->display() : message_; }

std::string_view RenderError::kind_name() const noexcept {
    switch (kind_) {
        case ErrorKind::Device: return "Device";
        case ErrorKind::Upload: return "Upload";
        case ErrorKind::Render: return "Render";
        case ErrorKind::Readback: return "Readback";
        case ErrorKind::Budget: return "Budget";
        case ErrorKind::DegradedCapability: return "DegradedCapability";
        case ErrorKind::Io: return "Io";
    }
    // Reached only if kind_ holds a value outside the enumerators, since each case above returns.
    return "Device";
}

std::string_view RenderError::label() const noexcept {
    // Differs from kind_name() for one kind only: "IO" here, "Io" in the debug form.
    return kind_ == ErrorKind::Io ? std::string_view("IO") : kind_name();
}

// The prefix is not always the kind name: a Budget error with text m reads "Memory budget
// exceeded: m". A new kind without a case here would show no prefix.
std::string RenderError::display() const {
    std::string_view prefix;
    switch (kind_) {
        case ErrorKind::Device: prefix = "Device error: "; break;
        case ErrorKind::Upload: prefix = "Upload error: "; break;
        case ErrorKind::Render: prefix = "Render error: "; break;
        case ErrorKind::Readback: prefix = "Readback error: "; break;
        case ErrorKind::Budget: prefix = "Memory budget exceeded: "; break;
        case ErrorKind::DegradedCapability: prefix = "Degraded capability: "; break;
        case ErrorKind::Io: prefix = "IO error: "; break;
    }
    return std::string(prefix) + message();
}

std::string RenderError::debug(bool pretty) const {
    const std::string payload = io_ ? io_->debug() : util::debug_quote(message_);
    if (pretty) return std::string(kind_name()) + "(\n    " + payload + ",\n)";
    return std::string(kind_name()) + "(" + payload + ")";
}

// The context replaces the source's text instead of preceding it, so the underlying reason is left
// to source() and debug().
std::string ContextError::display() const { return context_ ? *context_ : source_.display(); }

std::string ContextError::debug(bool pretty) const {
    if (!context_) return source_.debug(pretty);
    if (!pretty) {
        return "Error { context: " + util::debug_quote(*context_) + ", source: " + source_.debug() + " }";
    }
    // Nested pretty output is indented one more level, line by line.
    std::string inner = source_.debug(true);
    // Only the line breaks of the source need the extra indent. For Device("m") the payload moves
    // from 4 to 8 spaces and the closing bracket from 0 to 4, while the first line stays put
    // because it follows "source: ".
    std::string indented;
    for (char c : inner) {
        indented.push_back(c);
        if (c == '\n') indented += "    ";
    }
    return "Error {\n    context: " + util::debug_quote(*context_) + ",\n    source: " + indented + ",\n}";
}

}  // namespace qv
