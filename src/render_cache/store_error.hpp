// The error value of the content store: a category and a message, the way
// file-system failures are reported elsewhere in the engine, so that callers
// (the graph scheduler, the Python functions) can pass it on unchanged.
#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"

namespace qv::render_cache {

enum class ErrorCategory {
    InvalidInput,  // the caller asked for something the store refuses (bounds)
    InvalidData,   // bytes on disk or in a record that do not read or write
    Os,            // an operating-system error, passed on unchanged
};

class StoreError {
public:
    static StoreError invalid_input(std::string message);
    static StoreError invalid_data(std::string message);
    static StoreError os(int errno_value);

    ErrorCategory category() const noexcept { return category_; }
    std::optional<int> os_code() const noexcept { return os_code_; }
    bool is_not_found() const noexcept;
    // The text a caller shows: the message, or for an OS error the system's
    // text with its code ("No such file or directory (os error 2)").
    std::string display() const;
    // The same failure as the engine's I/O error type.
    IoError to_io_error() const;

private:
    StoreError(ErrorCategory category, std::string message, std::optional<int> code)
        : category_(category), message_(std::move(message)), os_code_(code) {}
    ErrorCategory category_;
    std::string message_;
    std::optional<int> os_code_;
};

template <class T>
using StoreResult = Result<T, StoreError>;

}  // namespace qv::render_cache
