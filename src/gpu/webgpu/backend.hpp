// Backends and adapter kinds in the engine's own terms, independent of how
// wgpu-native numbers them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::gpu {

// The value is the backend's bit position in a BackendSet.
enum class Backend : std::uint8_t { Empty = 0, Vulkan = 1, Metal = 2, Dx12 = 3, Gl = 4, BrowserWebGpu = 5 };

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

std::string_view display_name(Backend backend) noexcept;
std::string_view display_name(DeviceType type) noexcept;

// A set of backends as a bit mask: bit (1 << backend value), so Empty (bit 0)
// is never a member.
class BackendSet {
public:
    static constexpr std::uint32_t VULKAN = 0x02;
    static constexpr std::uint32_t METAL = 0x04;
    static constexpr std::uint32_t DX12 = 0x08;
    static constexpr std::uint32_t GL = 0x10;
    static constexpr std::uint32_t BROWSER_WEBGPU = 0x20;
    static constexpr std::uint32_t ALL = VULKAN | METAL | DX12 | GL | BROWSER_WEBGPU;

    constexpr BackendSet() noexcept = default;
    // Bits outside ALL are dropped.
    constexpr explicit BackendSet(std::uint32_t bits) noexcept : bits_(bits & ALL) {}
    static constexpr BackendSet all() noexcept { return BackendSet(ALL); }
    static constexpr BackendSet of(Backend backend) noexcept { return BackendSet(bit(backend)); }

    constexpr std::uint32_t bits() const noexcept { return bits_; }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    constexpr bool contains(Backend backend) const noexcept { return (bits_ & bit(backend)) != 0; }
    constexpr BackendSet operator|(BackendSet other) const noexcept { return BackendSet(bits_ | other.bits_); }
    constexpr bool operator==(const BackendSet&) const noexcept = default;

    // E.g. "Backends(VULKAN | GL)": members always in the order
    // VULKAN, GL, METAL, DX12, BROWSER_WEBGPU; "Backends()" when empty.
    std::string debug_text() const;

private:
    static constexpr std::uint32_t bit(Backend backend) noexcept {
        return 1u << static_cast<unsigned>(backend);
    }
    std::uint32_t bits_ = 0;
};

}  // namespace qv::gpu
