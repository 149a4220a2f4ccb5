// The bank file is assembled into read-only data at build time (its path
// comes from the build); nothing reads it at run time.
#include <cstdint>
#include <span>

#include "render/atmosphere/bank.hpp"

#ifndef QUARVEX_ATMOSPHERE_BANK_FILE
#error "QUARVEX_ATMOSPHERE_BANK_FILE must name the bank file"
#endif

__asm__(".section .rodata.quarvex_atmosphere_bank,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl quarvex_atmosphere_bank_bytes\n"
        ".hidden quarvex_atmosphere_bank_bytes\n"
        ".type quarvex_atmosphere_bank_bytes, @object\n"
        "quarvex_atmosphere_bank_bytes:\n"
        ".incbin \"" QUARVEX_ATMOSPHERE_BANK_FILE "\"\n"
        ".size quarvex_atmosphere_bank_bytes, . - quarvex_atmosphere_bank_bytes\n"
        ".previous\n");

extern "C" __attribute__((visibility("hidden"))) const std::uint8_t quarvex_atmosphere_bank_bytes[];

namespace qv::render::atmosphere {

std::span<const std::uint8_t> shipped_bank() noexcept {
    return std::span<const std::uint8_t>(quarvex_atmosphere_bank_bytes, kBankBytes);
}

}  // namespace qv::render::atmosphere
