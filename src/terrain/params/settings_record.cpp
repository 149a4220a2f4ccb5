#include "terrain/params/settings_record.hpp"

#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "foundation/math/vector.hpp"
#include "foundation/util/le_bytes.hpp"
#include "render/atmosphere/runtime_handle.hpp"
#include "terrain/frame_compiler/compiled_frame.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/params/water_optics.hpp"

namespace qv::terrain::params {

namespace {

// How many members a record has; 0 for the values written as a whole. A
// wrong count is a compile error of the structured binding below.
template <class T>
inline constexpr std::size_t kMembers = 0;
template <class T>
inline constexpr std::size_t kMembers<foundation::math::Vector2<T>> = 2;
template <class T>
inline constexpr std::size_t kMembers<foundation::math::Vector3<T>> = 3;
template <class T>
inline constexpr std::size_t kMembers<foundation::math::Vector4<T>> = 4;
template <class T>
inline constexpr std::size_t kMembers<WaterGrid<T>> = 3;
template <>
inline constexpr std::size_t kMembers<CoreSettings> = 38;
template <>
inline constexpr std::size_t kMembers<DecodedTerrainSettings> = 27;
template <>
inline constexpr std::size_t kMembers<LightSettingsNative> = 3;
template <>
inline constexpr std::size_t kMembers<TriplanarSettingsNative> = 3;
template <>
inline constexpr std::size_t kMembers<PomSettingsNative> = 7;
template <>
inline constexpr std::size_t kMembers<LodSettingsNative> = 3;
template <>
inline constexpr std::size_t kMembers<ClampSettingsNative> = 5;
template <>
inline constexpr std::size_t kMembers<SamplingSettingsNative> = 7;
template <>
inline constexpr std::size_t kMembers<ShadowSettingsNative> = 14;
template <>
inline constexpr std::size_t kMembers<FogSettingsNative> = 4;
template <>
inline constexpr std::size_t kMembers<ReflectionSettingsNative> = 6;
template <>
inline constexpr std::size_t kMembers<DetailSettingsNative> = 9;
template <>
inline constexpr std::size_t kMembers<HeightAoSettingsNative> = 7;
template <>
inline constexpr std::size_t kMembers<SunVisibilitySettingsNative> = 8;
template <>
inline constexpr std::size_t kMembers<BloomSettingsNative> = 5;
template <>
inline constexpr std::size_t kMembers<MaterialLayerSettingsNative> = 35;
template <>
inline constexpr std::size_t kMembers<VectorOverlaySettingsNative> = 10;
template <>
inline constexpr std::size_t kMembers<TonemapSettingsNative> = 8;
template <>
inline constexpr std::size_t kMembers<AovSettingsNative> = 7;
template <>
inline constexpr std::size_t kMembers<ScreenSpaceSettingsNative> = 10;
template <>
inline constexpr std::size_t kMembers<DofSettingsNative> = 10;
template <>
inline constexpr std::size_t kMembers<MotionBlurSettingsNative> = 8;
template <>
inline constexpr std::size_t kMembers<LensEffectsSettingsNative> = 6;
template <>
inline constexpr std::size_t kMembers<DenoiseSettingsNative> = 7;
template <>
inline constexpr std::size_t kMembers<VolumetricsSettingsNative> = 13;
template <>
inline constexpr std::size_t kMembers<SkySettingsNative> = 12;
template <>
inline constexpr std::size_t kMembers<ProbeSettingsNative> = 9;
template <>
inline constexpr std::size_t kMembers<ReflectionProbeSettingsNative> = 11;
template <>
inline constexpr std::size_t kMembers<TerrainVTLayerNative> = 5;
template <>
inline constexpr std::size_t kMembers<TerrainVTSettingsNative> = 6;
template <>
inline constexpr std::size_t kMembers<WaterOpticsSettingsNative> = 5;

// Calls visit with every member of `value`, in declaration order.
template <std::size_t N, class T, class Visit>
void visit_members(const T& value, Visit&& visit) {
    if constexpr (N == 1) {
        const auto& [m0] = value;
        visit(m0);
    } else if constexpr (N == 2) {
        const auto& [m0, m1] = value;
        visit(m0, m1);
    } else if constexpr (N == 3) {
        const auto& [m0, m1, m2] = value;
        visit(m0, m1, m2);
    } else if constexpr (N == 4) {
        const auto& [m0, m1, m2, m3] = value;
        visit(m0, m1, m2, m3);
    } else if constexpr (N == 5) {
        const auto& [m0, m1, m2, m3, m4] = value;
        visit(m0, m1, m2, m3, m4);
    } else if constexpr (N == 6) {
        const auto& [m0, m1, m2, m3, m4, m5] = value;
        visit(m0, m1, m2, m3, m4, m5);
    } else if constexpr (N == 7) {
        const auto& [m0, m1, m2, m3, m4, m5, m6] = value;
        visit(m0, m1, m2, m3, m4, m5, m6);
    } else if constexpr (N == 8) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7);
    } else if constexpr (N == 9) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8);
    } else if constexpr (N == 10) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9);
    } else if constexpr (N == 11) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10);
    } else if constexpr (N == 12) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11);
    } else if constexpr (N == 13) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12);
    } else if constexpr (N == 14) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13);
    } else if constexpr (N == 15) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14);
    } else if constexpr (N == 16) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
    } else if constexpr (N == 17) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16);
    } else if constexpr (N == 18) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17);
    } else if constexpr (N == 19) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18);
    } else if constexpr (N == 20) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19);
    } else if constexpr (N == 21) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20);
    } else if constexpr (N == 22) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21);
    } else if constexpr (N == 23) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22);
    } else if constexpr (N == 24) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23);
    } else if constexpr (N == 25) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24);
    } else if constexpr (N == 26) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25);
    } else if constexpr (N == 27) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26);
    } else if constexpr (N == 28) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27);
    } else if constexpr (N == 29) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28);
    } else if constexpr (N == 30) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29);
    } else if constexpr (N == 31) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30);
    } else if constexpr (N == 32) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31);
    } else if constexpr (N == 33) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32);
    } else if constexpr (N == 34) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33);
    } else if constexpr (N == 35) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34);
    } else if constexpr (N == 36) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35);
    } else if constexpr (N == 37) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36);
    } else if constexpr (N == 38) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37);
    } else if constexpr (N == 39) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38);
    } else if constexpr (N == 40) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39] = value;
        visit(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39);
    } else {
        static_assert(N <= 40, "a settings record has more members than the writer binds");
    }
}

class RecordWriter {
public:
    std::vector<std::uint8_t> bytes;

    void write(bool value) { bytes.push_back(value ? 1 : 0); }
    void write(float value) { foundation::util::append_le(bytes, std::bit_cast<std::uint32_t>(value)); }
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    void write(T value) {
        foundation::util::append_le(bytes, static_cast<std::make_unsigned_t<T>>(value));
    }
    template <class E>
        requires std::is_enum_v<E>
    void write(E value) {
        write(static_cast<std::underlying_type_t<E>>(value));
    }
    void write(const std::string& text) {
        write(static_cast<std::uint64_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    template <class T>
    void write(const std::optional<T>& value) {
        write(value.has_value());
        if (value) write(*value);
    }
    template <class T>
    void write(const std::shared_ptr<const T>& value) {
        write(value != nullptr);
        if (value) write(*value);
    }
    template <class T>
    void write(const std::vector<T>& items) {
        write(static_cast<std::uint64_t>(items.size()));
        for (const T& item : items) write(item);
    }
    template <class T, std::size_t N>
    void write(const std::array<T, N>& items) {
        for (const T& item : items) write(item);
    }
    // The tables are identified by the digest of their content.
    void write(const render::atmosphere::AtmosphereLutHandle& handle) {
        bytes.insert(bytes.end(), handle.digest().begin(), handle.digest().end());
    }
    void write(const terrain::frame_compiler::CompiledFrame& frame) { write(frame.canonical_text()); }
    template <class R>
        requires(kMembers<R> > 0)
    void write(const R& record) {
        visit_members<kMembers<R>>(record, [this](const auto&... members) { (write(members), ...); });
    }
};

}  // namespace

std::vector<std::uint8_t> settings_record(const TerrainParams& params) {
    RecordWriter out;
    out.bytes.assign(kSettingsRecordId.begin(), kSettingsRecordId.end());
    out.bytes.push_back(0);
    out.write(static_cast<const CoreSettings&>(params));
    out.write(params.compiled_frame);
    out.write(params.decoded);
    out.write(params.water_optics);
    return std::move(out.bytes);
}

std::vector<std::uint8_t> shadow_settings_record(const TerrainParams& params) {
    RecordWriter out;
    out.write(params.size_px);
    out.write(params.terrain_span);
    out.write(params.z_scale);
    out.write(params.cam_target);
    out.write(params.cam_radius);
    out.write(params.cam_phi_deg);
    out.write(params.cam_theta_deg);
    out.write(params.cam_gamma_deg);
    out.write(params.camera_mode);
    out.write(params.fov_y_deg);
    out.write(params.clip);
    out.write(params.decoded.light);
    out.write(params.decoded.shadows);
    out.write(params.decoded.clamp);
    out.write(params.height_curve_mode);
    out.write(params.height_curve_strength);
    out.write(params.height_curve_power);
    out.write(params.height_curve_lut);
    return std::move(out.bytes);
}

}  // namespace qv::terrain::params
