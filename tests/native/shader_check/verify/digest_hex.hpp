// A 64-bit source digest in the form the pinned digests take in the
// source, 0x and sixteen lower-case hex digits, so that a failure message
// shows the new pin as it is to be written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qv::shader_check::verify::ir::digest_text {

inline std::string digest_hex(std::uint64_t digest) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(digest));
    return text;
}

}  // namespace qv::shader_check::verify::ir::digest_text
