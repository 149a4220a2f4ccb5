/*
 * Builds the engine's error values and turns them into text. An Io error keeps its payload in an
 * IoError and leaves its own message empty, while the other kinds hold a plain message, so the
 * text functions first look at which of the two is present. Causes hang below an error as a chain
 * of shared, constant nodes: caused_by inserts one beneath the error, with_context puts a new
 * error on top. The message and display forms cover the outermost error alone; full_text, debug
 * and is_out_of_memory go down the chain.
 */
#include "foundation/core/error.hpp"

#include <cerrno>
#include <cstring>

#include "foundation/util/debug_text.hpp"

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

// Needs the GNU strerror_r, which returns a char pointer; the POSIX one returns an int and would
// not compile here. The text is copied into a string because it may point into the local buffer.
std::string os_message(int code) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error");
}

}  // namespace

IoError IoError::from_os(int errno_value) {
    IoError e;
    e.os_code_ = errno_value;
    e.message_ = os_message(errno_value);
    return e;
}

IoError IoError::from_os(int errno_value, std::string_view context) {
    IoError e = from_os(errno_value);
    // Only the text changes. The code stays set, so kind_name still goes by errno: context "cannot
    // remove /a/b" with ENOENT displays as "cannot remove /a/b: No such file or directory (os
    // error 2)".
    e.message_ = std::string(context) + ": " + e.message_;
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

std::string IoError::display() const {
    if (os_code_) return message_ + " (os error " + std::to_string(*os_code_) + ")";
    return message_;
}

std::string IoError::debug() const {
    if (os_code_) {
        return "Os { code: " + std::to_string(*os_code_) + ", kind: " + std::string(kind_name()) +
               ", message: " + foundation::util::debug_quote(message_) + " }";
    }
    return "Custom { kind: Other, error: " + foundation::util::debug_quote(message_) + " }";
}

Error Error::device(std::string_view m) { return {ErrorKind::Device, std::string(m)}; }
Error Error::upload(std::string_view m) { return {ErrorKind::Upload, std::string(m)}; }
Error Error::render(std::string_view m) { return {ErrorKind::Render, std::string(m)}; }
Error Error::readback(std::string_view m) { return {ErrorKind::Readback, std::string(m)}; }
Error Error::budget(std::string_view m) { return {ErrorKind::Budget, std::string(m)}; }
Error Error::degraded_capability(std::string_view m) { return {ErrorKind::DegradedCapability, std::string(m)}; }
Error Error::invalid_argument(std::string_view m) { return {ErrorKind::InvalidArgument, std::string(m)}; }
Error Error::invalid_data(std::string_view m) { return {ErrorKind::InvalidData, std::string(m)}; }
Error Error::unsupported(std::string_view m) { return {ErrorKind::Unsupported, std::string(m)}; }
Error Error::poisoned(std::string_view m) { return {ErrorKind::Poisoned, std::string(m)}; }

Error Error::io(std::string_view message) { return io(IoError::other(std::string(message))); }

Error Error::io(IoError error) {
    Error e(ErrorKind::Io, {});
    e.io_ = std::move(error);
    return e;
}

std::string Error::message() const { return io_ ? io_->display() : message_; }

std::string_view Error::kind_name() const noexcept {
    switch (kind_) {
        case ErrorKind::Device: return "Device";
        case ErrorKind::Upload: return "Upload";
        case ErrorKind::Render: return "Render";
        case ErrorKind::Readback: return "Readback";
        case ErrorKind::Budget: return "Budget";
        case ErrorKind::DegradedCapability: return "DegradedCapability";
        case ErrorKind::Io: return "Io";
        case ErrorKind::InvalidArgument: return "InvalidArgument";
        case ErrorKind::InvalidData: return "InvalidData";
        case ErrorKind::Unsupported: return "Unsupported";
        case ErrorKind::Poisoned: return "Poisoned";
    }
    // Reached only if kind_ holds a value outside the enumerators.
    return "Device";
}

std::string_view Error::label() const noexcept {
    return kind_ == ErrorKind::Io ? std::string_view("IO") : kind_name();
}

std::string Error::display() const {
    std::string_view prefix;
    switch (kind_) {
        case ErrorKind::Device: prefix = "Device error: "; break;
        case ErrorKind::Upload: prefix = "Upload error: "; break;
        case ErrorKind::Render: prefix = "Render error: "; break;
        case ErrorKind::Readback: prefix = "Readback error: "; break;
        case ErrorKind::Budget: prefix = "Memory budget exceeded: "; break;
        case ErrorKind::DegradedCapability: prefix = "Degraded capability: "; break;
        case ErrorKind::Io: prefix = "IO error: "; break;
        case ErrorKind::InvalidArgument:
        case ErrorKind::InvalidData:
        case ErrorKind::Unsupported:
        case ErrorKind::Poisoned: break;
    }
    return std::string(prefix) + message();
}

namespace {

// Indents every line after the first by one more level.
std::string indented(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        // The first line gets no indent because it follows text such as "error: ". "A(\n    x,\n)"
        // becomes "A(\n        x,\n    )", so each nested cause steps in one level further.
        if (c == '\n') out += "    ";
    }
    return out;
}

}  // namespace

std::string Error::debug(bool pretty) const {
    const std::string payload = io_ ? io_->debug() : foundation::util::debug_quote(message_);
    std::string own = pretty ? std::string(kind_name()) + "(\n    " + payload + ",\n)"
                             : std::string(kind_name()) + "(" + payload + ")";
    // Without a cause the payload form stands alone, as in Device("m"). With one, both are
    // wrapped: Error { error: Render("a"), source: Device("b") }, and the source recurses through
    // its own causes.
    if (!cause_) return own;
    if (!pretty) return "Error { error: " + own + ", source: " + cause_->debug() + " }";
    return "Error {\n    error: " + indented(own) + ",\n    source: " + indented(cause_->debug(true)) + ",\n}";
}

Error Error::caused_by(Error cause) && {
    // Moves the cause already present beneath the new one before the pointer is overwritten, or it
    // would be lost. If this error has cause A and B, with no cause of its own, is added, the
    // chain becomes this, B, A. A is copied, since chain nodes are const and may be shared with
    // copies of this error.
    if (cause_) cause = std::move(cause).caused_by(*cause_);
    cause_ = std::make_shared<const Error>(std::move(cause));
    return std::move(*this);
}

Error Error::caused_by(Error cause) const& { return Error(*this).caused_by(std::move(cause)); }

Error Error::with_context(std::string context) && {
    // The outer error takes over the kind but not the IoError, so for a wrapped Io error os_code()
    // and io_error() are empty on the outside and must be looked for through cause(). The kind is
    // read before this error is moved into the node on the next line.
    Error outer(kind_, std::move(context));
    outer.cause_ = std::make_shared<const Error>(std::move(*this));
    return outer;
}

Error Error::with_context(std::string context) const& { return Error(*this).with_context(std::move(context)); }

bool Error::is_out_of_memory() const noexcept {
    // An empty os_code compares unequal to ENOMEM, so errors without a system code are passed
    // over. Looking at this error alone would miss a code that with_context has left further down.
    for (const Error* e = this; e != nullptr; e = e->cause())
        if (e->os_code() == ENOMEM) return true;
    return false;
}

std::string Error::full_text() const {
    // Kind prefixes are left out: a Render error "a" caused by a Device error "b" gives "a: b".
    std::string text = message();
    for (const Error* c = cause(); c; c = c->cause()) {
        text += ": ";
        text += c->message();
    }
    return text;
}

}  // namespace qv
