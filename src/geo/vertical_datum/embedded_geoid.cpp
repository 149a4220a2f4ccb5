// The asset is assembled into read-only data between a start and an end
// symbol; its folder comes from the build.
#include "geo/vertical_datum/embedded_geoid.hpp"

#ifndef QUARVEX_GEOID_DATA_DIR
#error "QUARVEX_GEOID_DATA_DIR must name the folder of the geoid asset"
#endif

// The path after `.incbin` is formed by joining adjacent string literals, so
// QUARVEX_GEOID_DATA_DIR has to expand to a quoted string. `.previous` puts the assembler back in
// the section it was in; without it, whatever follows would land in this read-only section.
__asm__(".section .rodata.quarvex_geoid_egm96,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl quarvex_geoid_egm96_start\n"
        ".hidden quarvex_geoid_egm96_start\n"
        ".type quarvex_geoid_egm96_start, @object\n"
        "quarvex_geoid_egm96_start:\n"
        ".incbin \"" QUARVEX_GEOID_DATA_DIR "/egm96_degree120.bin\"\n"
        ".globl quarvex_geoid_egm96_end\n"
        ".hidden quarvex_geoid_egm96_end\n"
        "quarvex_geoid_egm96_end:\n"
        ".previous\n");
extern "C" __attribute__((visibility("hidden"))) const char quarvex_geoid_egm96_start[];
extern "C" __attribute__((visibility("hidden"))) const char quarvex_geoid_egm96_end[];

namespace qv::geo::vertical_datum::embedded {

std::span<const std::uint8_t> egm96_asset() noexcept {
    // The length is the distance between the two symbols, so it follows the assembled file itself
    // and not kEgm96AssetBytes.
    return {reinterpret_cast<const std::uint8_t*>(quarvex_geoid_egm96_start),
            static_cast<std::size_t>(quarvex_geoid_egm96_end - quarvex_geoid_egm96_start)};
}

}  // namespace qv::geo::vertical_datum::embedded
