/*
 * Rewords shader and readback errors for the double-float programs by looking for known phrases in
 * the message text.
 */
#include "gpu/double_float/gpu_errors.hpp"

#include <string>

namespace qv::gpu::double_float {

Error wgsl_error(std::string_view program, const Error& error) {
    const std::string text = error.message();
    // The search is case-sensitive, so both spellings are tried.
    const bool parse = text.find("parsing error") != std::string::npos ||
                       text.find("Parsing error") != std::string::npos;
    return Error::render(std::string(program) + (parse ? " WGSL parse failed: " : " WGSL validation failed: ") + text);
}

Error map_error(std::string_view callback_prefix, std::string_view map_prefix, const Error& error) {
    const std::string text = error.message();
    // rfind from position 0 matches only at the start of the message.
    const bool no_callback = text.rfind("reading a buffer back timed out", 0) == 0;
    return Error::readback(std::string(no_callback ? callback_prefix : map_prefix) + text);
}

}  // namespace qv::gpu::double_float
