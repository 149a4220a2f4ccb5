// Records declared as tables of members, read in one pass from a JSON text
// (or decoded from a parsed value), by one engine shared by every such
// decoder: a record is its type name and its member table (JSON name,
// presence, how to decode and show its value); either form of it is read:
// an object whose pairs are taken in text order (a repeated member refused,
// even after a null; unknown names skipped, or refused when the record says
// `kRefusesUnknownMembers`) or a positional array in declaration order. The
// failure texts are fixed here (record_texts.hpp words them); they carry no
// line or column, since they name a value, not a place in a text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "foundation/json/record_stream.hpp"
#include "foundation/json/record_texts.hpp"
#include "foundation/json/text_reader.hpp"
#include "foundation/util/json_nesting.hpp"

namespace qv::foundation::json::declared {


template <class T>
using Decoded = Result<T, std::string>;

// The fault texts of every record decoder of the engine.
using foundation::json::nearest_float;
using foundation::json::texts::array_of_length;
using foundation::json::texts::duplicate_field;
using foundation::json::texts::elements_in_sequence;
using foundation::json::texts::found_text;
using foundation::json::texts::invalid_length;
using foundation::json::texts::invalid_type;
using foundation::json::texts::invalid_value;
using foundation::json::texts::missing_field;
using foundation::json::texts::struct_with_elements;
using foundation::json::texts::unknown_field;

Decoded<bool> decode_bool(const foundation::json::Value& value);
Decoded<float> decode_f32(const foundation::json::Value& value);
Decoded<double> decode_f64(const foundation::json::Value& value);
Decoded<std::uint32_t> decode_u32(const foundation::json::Value& value);
Decoded<std::int32_t> decode_i32(const foundation::json::Value& value);
Decoded<std::uint16_t> decode_u16(const foundation::json::Value& value);
Decoded<std::uint8_t> decode_u8(const foundation::json::Value& value);
Decoded<std::uint64_t> decode_u64(const foundation::json::Value& value);
// The same range as u64; the texts name the type "usize", as counts and
// sizes are declared.
Decoded<std::uint64_t> decode_usize(const foundation::json::Value& value);
Decoded<std::string> decode_string(const foundation::json::Value& value);

// `PositionRequired`: optional in the object form (left out or null: not
// given), but the array form must reach its position, where null is allowed.
enum class Presence { Required, Defaulted, Optional, PositionRequired };

// One member of a record type R. `read` reads the member of `record` from a
// stream standing before its value (an optional member takes null as not
// given); `decode` does the same from a parsed value and returns the failure
// text, if any; `show` appends the member's diagnostic form. An object may
// also name the member by its `alias`; a repeat under either name is a
// duplicate of the declared name.
template <class R>
struct MemberDecl {
    std::string_view name;
    Presence presence;
    std::optional<std::string> (*decode)(const foundation::json::Value& value, R& record);
    void (*show)(std::string& out, const R& record);
    std::string_view alias = {};
    bool (*read)(foundation::json::RecordStream& stream, R& record) = nullptr;

    constexpr bool named(std::string_view key) const { return key == name || (!alias.empty() && key == alias); }
};

// A record type declares its type name and its member table:
//   static constexpr std::string_view kName = "IpcSkyConfig";
//   static std::span<const MemberDecl<IpcSkyConfig>> members();
template <class R>
concept WireRecord = requires {
    { R::kName } -> std::convertible_to<std::string_view>;
    { R::members() } -> std::convertible_to<std::span<const MemberDecl<R>>>;
};

template <class T>
struct Decoder;

template <WireRecord R>
Decoded<R> decode_record(const foundation::json::Value& value);

template <>
struct Decoder<bool> {
    static Decoded<bool> decode(const foundation::json::Value& v) { return decode_bool(v); }
};
template <>
struct Decoder<float> {
    static Decoded<float> decode(const foundation::json::Value& v) { return decode_f32(v); }
};
template <>
struct Decoder<double> {
    static Decoded<double> decode(const foundation::json::Value& v) { return decode_f64(v); }
};
template <>
struct Decoder<std::uint32_t> {
    static Decoded<std::uint32_t> decode(const foundation::json::Value& v) { return decode_u32(v); }
};
template <>
struct Decoder<std::int32_t> {
    static Decoded<std::int32_t> decode(const foundation::json::Value& v) { return decode_i32(v); }
};
template <>
struct Decoder<std::uint16_t> {
    static Decoded<std::uint16_t> decode(const foundation::json::Value& v) { return decode_u16(v); }
};
template <>
struct Decoder<std::uint8_t> {
    static Decoded<std::uint8_t> decode(const foundation::json::Value& v) { return decode_u8(v); }
};
template <>
struct Decoder<std::uint64_t> {
    static Decoded<std::uint64_t> decode(const foundation::json::Value& v) { return decode_u64(v); }
};
template <>
struct Decoder<std::string> {
    static Decoded<std::string> decode(const foundation::json::Value& v) { return decode_string(v); }
};

// Elements are decoded in order, so a bad element ahead of the end is the
// fault reported, before a count that is short or long.
template <class T, std::size_t N>
struct Decoder<std::array<T, N>> {
    static Decoded<std::array<T, N>> decode(const foundation::json::Value& v) {
        if (v.kind != foundation::json::Kind::Array) return unexpected(invalid_type(v, array_of_length(N)));
        std::array<T, N> out{};
        const std::size_t given = v.elements.size();
        for (std::size_t i = 0; i < given && i < N; ++i) {
            auto element = Decoder<T>::decode(v.elements[i]);
            if (!element) return unexpected(std::move(element).error());
            out[i] = std::move(element).value();
        }
        if (given < N) return unexpected(invalid_length(given, array_of_length(N)));
        if (given > N) return unexpected(invalid_length(given, elements_in_sequence(N)));
        return out;
    }
};

template <class T>
struct Decoder<std::vector<T>> {
    static Decoded<std::vector<T>> decode(const foundation::json::Value& v) {
        if (v.kind != foundation::json::Kind::Array) return unexpected(invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.elements.size());
        for (const foundation::json::Value& e : v.elements) {
            auto element = Decoder<T>::decode(e);
            if (!element) return unexpected(std::move(element).error());
            out.push_back(std::move(element).value());
        }
        return out;
    }
};

template <WireRecord R>
struct Decoder<R> {
    static Decoded<R> decode(const foundation::json::Value& v) { return decode_record<R>(v); }
};

// A record whose objects may name only its members declares
//   static constexpr bool kRefusesUnknownMembers = true;
// an unknown name is then "unknown field `x`, expected ..." at once.
template <class R>
concept RefusesUnknownMembers = requires {
    requires R::kRefusesUnknownMembers;
};

template <class R>
std::string unknown_member(std::span<const MemberDecl<R>> members, std::string_view name) {
    std::vector<std::string_view> names;
    names.reserve(members.size());
    for (const MemberDecl<R>& member : members) names.push_back(member.name);
    return unknown_field(name, names);
}

// The engine behind decode_record, over any holder of a record's buffered
// values: `count` of them, by name (`name_of(i)`) when `by_name`, else by
// position; `decode_at(member, i, record)` decodes the i-th value into the
// declared member and returns the failure text, if any.
template <WireRecord R, class NameOf, class DecodeAt>
Decoded<R> decode_record_members(bool by_name, std::size_t count, NameOf&& name_of, DecodeAt&& decode_at) {
    const std::span<const MemberDecl<R>> members = R::members();
    R record{};
    if (by_name) {
        std::vector<bool> met(members.size(), false);
        for (std::size_t pair = 0; pair < count; ++pair) {
            const auto name = name_of(pair);  // a string or a view of one
            std::size_t index = 0;
            while (index < members.size() && !members[index].named(name)) ++index;
            if (index == members.size()) {
                if constexpr (RefusesUnknownMembers<R>) return unexpected(unknown_member(members, name));
                continue;  // not a member: skipped with its value
            }
            if (met[index]) return unexpected(duplicate_field(members[index].name));
            met[index] = true;
            if (auto fault = decode_at(members[index], pair, record)) return unexpected(std::move(*fault));
        }
        for (std::size_t index = 0; index < members.size(); ++index) {
            if (!met[index] && members[index].presence == Presence::Required)
                return unexpected(missing_field(members[index].name));
        }
        return record;
    }
    for (std::size_t index = 0; index < count && index < members.size(); ++index) {
        if (auto fault = decode_at(members[index], index, record)) return unexpected(std::move(*fault));
    }
    for (std::size_t index = count; index < members.size(); ++index) {
        if (members[index].presence == Presence::Required || members[index].presence == Presence::PositionRequired)
            return unexpected(invalid_length(index, struct_with_elements(R::kName, members.size())));
    }
    if (count > members.size()) return unexpected(invalid_length(count, elements_in_sequence(members.size())));
    return record;
}

template <WireRecord R>
Decoded<R> decode_record(const foundation::json::Value& value) {
    if (value.kind != foundation::json::Kind::Object && value.kind != foundation::json::Kind::Array)
        return unexpected(invalid_type(value, "struct " + std::string(R::kName)));
    return decode_record_members<R>(
        value.kind == foundation::json::Kind::Object, value.elements.size(),
        [&](std::size_t i) -> std::string_view { return value.names[i]; },
        [&](const MemberDecl<R>& member, std::size_t i, R& record) { return member.decode(value.elements[i], record); });
}

// Decoding in one pass from a RecordStream: the same values and the same
// failure texts as decoding the parsed value, each placed where the stream
// found it, and no parsed tree of the text. `read(stream, out)` returns
// false with the stream's fault.
template <class T>
struct StreamDecoder {
    // A scalar read whole (a list or an object only named) and handed to
    // its value decoder.
    static bool read(foundation::json::RecordStream& stream, T& out) {
        static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>,
                      "a value type without a stream decoder of its own");
        return read_plain_with(stream, out, &Decoder<T>::decode);
    }

    template <class Decode>
    static bool read_plain_with(foundation::json::RecordStream& stream, T& out, Decode decode) {
        foundation::json::Value value;
        if (!stream.read_plain(value)) return false;
        auto decoded = decode(value);
        if (!decoded) return stream.fail_at(std::move(decoded).error(), value.end_line, value.end_column);
        out = std::move(decoded).value();
        return true;
    }
};

// A value of a type decoded from its parsed value by `decode`: read whole
// (it is small: a free-form object, a count) and handed to it.
template <class T, class Decode>
bool read_whole_with(foundation::json::RecordStream& stream, T& out, Decode decode) {
    foundation::json::Value value;
    if (!stream.read_value(value)) return false;
    auto decoded = decode(value);
    if (!decoded) return stream.fail_at(std::move(decoded).error(), value.end_line, value.end_column);
    out = std::move(decoded).value();
    return true;
}

template <class T, std::size_t N>
struct StreamDecoder<std::array<T, N>> {
    static bool read(foundation::json::RecordStream& stream, std::array<T, N>& out) {
        std::size_t given = 0;
        if (!stream.read_sequence(array_of_length(N), [&](std::size_t index) {
                given = index + 1;
                if (index < N) return StreamDecoder<T>::read(stream, out[index]);
                return stream.skip_value();
            }))
            return false;
        if (given < N) return stream.fail_on_last_byte(invalid_length(given, array_of_length(N)));
        if (given > N) return stream.fail_on_last_byte(invalid_length(given, elements_in_sequence(N)));
        return true;
    }
};

template <class T>
struct StreamDecoder<std::vector<T>> {
    // A count given for the list sizes it at once, within a few times its
    // text: a run of tiny bad elements must not reserve far more than the
    // text holds before the first of them is refused.
    static bool read(foundation::json::RecordStream& stream, std::vector<T>& out) {
        out.clear();
        const std::size_t expected = stream.take_expected_elements();
        if (expected <= 4 * stream.remaining() / sizeof(T)) out.reserve(expected);
        return stream.read_sequence("a sequence",
                                    [&](std::size_t) { return StreamDecoder<T>::read(stream, out.emplace_back()); });
    }
};

template <WireRecord R>
std::span<const foundation::json::FieldSpec> field_specs() {
    static const std::vector<foundation::json::FieldSpec> specs = [] {
        std::vector<foundation::json::FieldSpec> out;
        for (const MemberDecl<R>& member : R::members()) {
            foundation::json::FieldSpec spec;
            spec.name = member.name;
            spec.alias = member.alias;
            spec.required = member.presence == Presence::Required;
            spec.default_in_array = member.presence == Presence::Defaulted || member.presence == Presence::Optional;
            out.push_back(spec);
        }
        return out;
    }();
    return specs;
}

template <WireRecord R>
struct StreamDecoder<R> {
    static bool read(foundation::json::RecordStream& stream, R& out) {
        out = R{};
        const std::span<const MemberDecl<R>> members = R::members();
        constexpr auto unknown = RefusesUnknownMembers<R> ? foundation::json::UnknownMembers::Refuse : foundation::json::UnknownMembers::Skip;
        return stream.read_record(R::kName, field_specs<R>(), unknown,
                                  [&](std::size_t index) { return members[index].read(stream, out); });
    }
};

// A whole text holding one record (only whitespace around it), read in one
// pass; the failure text ends with " at line L column C". Syntax faults read
// as the engine's document reader words them (foundation::json::parse), nesting refused
// before reading with the engine-wide limit and text.
template <WireRecord R>
Decoded<R> decode_record_stream(std::string_view text) {
    if (auto fault = foundation::util::json::nesting_fault(text)) return unexpected(std::move(*fault));
    static constexpr foundation::json::Syntax kDocumentSyntax{};
    foundation::json::RecordStream stream(text, kDocumentSyntax);
    R record{};
    if (!StreamDecoder<R>::read(stream, record) || !stream.finish()) return unexpected(stream.fault().text());
    return record;
}

}  // namespace qv::foundation::json::declared
