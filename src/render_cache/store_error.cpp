/*
 * Builds store errors through three factories, of which the OS one alone keeps an errno, and turns
 * them back into the engine's I/O errors.
 */
#include "render_cache/store_error.hpp"

#include <cerrno>

namespace qv::render_cache {

StoreError StoreError::invalid_input(std::string message) {
    return {ErrorCategory::InvalidInput, std::move(message), std::nullopt};
}

StoreError StoreError::invalid_data(std::string message) {
    return {ErrorCategory::InvalidData, std::move(message), std::nullopt};
}

StoreError StoreError::os(int errno_value) {
    return {ErrorCategory::Os, IoError::from_os(errno_value).display(), errno_value};
}

bool StoreError::is_not_found() const noexcept { return os_code_ == ENOENT; }

std::string StoreError::display() const { return message_; }

// With an errno the I/O error is rebuilt from the number; otherwise the message alone carries
// over.
IoError StoreError::to_io_error() const {
    return os_code_ ? IoError::from_os(*os_code_) : IoError::other(message_);
}

}  // namespace qv::render_cache
