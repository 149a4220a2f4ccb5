// The asset is assembled into read-only data between a start and an end
// symbol; its path comes from the build, which also checked its size.
#include "render/night_sky/moon_albedo.hpp"

#ifndef QUARVEX_MOON_ALBEDO_FILE
#error "QUARVEX_MOON_ALBEDO_FILE must name the Moon albedo asset"
#endif

__asm__(".section .rodata.quarvex_moon_albedo,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl quarvex_moon_albedo_start\n"
        ".hidden quarvex_moon_albedo_start\n"
        ".type quarvex_moon_albedo_start, @object\n"
        "quarvex_moon_albedo_start:\n"
        ".incbin \"" QUARVEX_MOON_ALBEDO_FILE "\"\n"
        ".previous\n");
extern "C" __attribute__((visibility("hidden"))) const unsigned char quarvex_moon_albedo_start[];

namespace qv::render::night_sky {

namespace {
constexpr std::size_t kHeaderBytes = 16;  // "QVXMAP01", width, height
}

std::span<const std::uint8_t> moon_albedo_texels() noexcept {
    return {quarvex_moon_albedo_start + kHeaderBytes, std::size_t{kMoonAlbedoWidth} * kMoonAlbedoHeight};
}

}  // namespace qv::render::night_sky
