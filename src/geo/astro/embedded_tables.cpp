// Each table file is assembled into read-only data between a start and an
// end symbol; its folder comes from the build. The binary tables' sizes are
// checked when the build is configured, so the spans below are exact.
#include "geo/astro/embedded_tables.hpp"

#ifndef QUARVEX_ASTRO_DATA_DIR
#error "QUARVEX_ASTRO_DATA_DIR must name the folder of the astronomy tables"
#endif

// The data path is pasted between string literals, so QUARVEX_ASTRO_DATA_DIR has to be a quoted
// string itself. The assembler labels and the extern "C" arrays meet by name alone, which is why
// the linkage must stay unmangled. Without .previous, whatever the assembler reads next would land
// in the table's read-only section. The macro leaves off the last semicolon, which each use
// supplies.
#define QV_ASTRO_EMBED(symbol, file)                                  \
    __asm__(".section .rodata.quarvex_astro_" #symbol ",\"a\",@progbits\n" \
            ".balign 16\n"                                             \
            ".globl " #symbol "_start\n"                               \
            ".hidden " #symbol "_start\n"                              \
            ".type " #symbol "_start, @object\n"                       \
            #symbol "_start:\n"                                        \
            ".incbin \"" QUARVEX_ASTRO_DATA_DIR "/" file "\"\n"        \
            ".globl " #symbol "_end\n"                                 \
            ".hidden " #symbol "_end\n"                                \
            #symbol "_end:\n"                                          \
            ".previous\n");                                            \
    extern "C" __attribute__((visibility("hidden"))) const char symbol##_start[]; \
    extern "C" __attribute__((visibility("hidden"))) const char symbol##_end[]

QV_ASTRO_EMBED(quarvex_astro_leap_seconds, "leap_seconds.dat");
QV_ASTRO_EMBED(quarvex_astro_delta_t_fit, "delta_t_fit.dat");
QV_ASTRO_EMBED(quarvex_astro_vsop87d, "vsop87d.bin");
QV_ASTRO_EMBED(quarvex_astro_lunar_terms, "lunar_terms.bin");
QV_ASTRO_EMBED(quarvex_astro_bright_stars, "bright_stars.bin");

namespace qv::geo::astro::embedded {
namespace {

// The length is the distance between the two labels, because .incbin adds no terminating zero: the
// view must not be read as a C string. It points into the program's own data and stays valid as
// long as that is loaded.
std::string_view text(const char* start, const char* end) noexcept {
    return std::string_view(start, static_cast<std::size_t>(end - start));
}

const std::uint8_t* bytes(const char* start) noexcept { return reinterpret_cast<const std::uint8_t*>(start); }

}  // namespace

std::string_view leap_seconds_text() noexcept {
    return text(quarvex_astro_leap_seconds_start, quarvex_astro_leap_seconds_end);
}

std::string_view delta_t_fit_text() noexcept {
    return text(quarvex_astro_delta_t_fit_start, quarvex_astro_delta_t_fit_end);
}

// The length comes from kVsopBytes and not from the end label, so a table of another size needs
// the constant changed with it.
std::span<const std::uint8_t> vsop87d() noexcept { return {bytes(quarvex_astro_vsop87d_start), kVsopBytes}; }

// The size is part of the return type here. The constructor of a fixed-size span from a pointer
// and a count is explicit, so the type is spelled out; a bare braced return would not compile.
std::span<const std::uint8_t, kLunarBytes> lunar_terms() noexcept {
    return std::span<const std::uint8_t, kLunarBytes>(bytes(quarvex_astro_lunar_terms_start), kLunarBytes);
}

std::span<const std::uint8_t> bright_stars() noexcept {
    return {bytes(quarvex_astro_bright_stars_start), kCatalogBytes};
}

}  // namespace qv::geo::astro::embedded
