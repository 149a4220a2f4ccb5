// How every structured member of a remote request decodes: the engine's
// declared-record decoding (foundation/json), read in one pass from the
// request line, with the members' diagnostic forms and the member
// declarations of the viewer's records. Unknown names are skipped; the
// failure texts reach the peer verbatim, with the line and column where the
// fault was found.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/json/declared_records.hpp"
#include "viewer/commands/diagnostic_form.hpp"

namespace qv::viewer::ipc_records {

using foundation::json::declared::Decoded;
using foundation::json::declared::decode_bool;
using foundation::json::declared::decode_f32;
using foundation::json::declared::decode_f64;
using foundation::json::declared::decode_u32;
using foundation::json::declared::decode_i32;
using foundation::json::declared::decode_u16;
using foundation::json::declared::decode_u8;
using foundation::json::declared::decode_u64;
using foundation::json::declared::decode_usize;
using foundation::json::declared::decode_string;
using foundation::json::declared::Presence;
using foundation::json::declared::MemberDecl;
using foundation::json::declared::WireRecord;
using foundation::json::declared::Decoder;
using foundation::json::declared::StreamDecoder;
using foundation::json::declared::decode_record_stream;
using foundation::json::declared::decode_record;
using foundation::json::declared::decode_record_members;
using foundation::json::nearest_float;
// The fault texts, worded as every record decoder of the engine words them.
using namespace foundation::json::texts;

// The diagnostic form of a decoded value: records as "Name { a: .. }",
// optionals as None / Some(v), the rest as the viewer's diagnostic form.
template <class T>
void show_value(std::string& out, const T& value);

// A record as its name and members show it: "Name { member: value, ... }".
template <class R>
std::string diagnostic_text(std::string_view name, std::span<const MemberDecl<R>> members, const R& record) {
    std::string out(name);
    out += " { ";
    bool first = true;
    for (const MemberDecl<R>& member : members) {
        if (!first) out += ", ";
        first = false;
        out += member.name;
        out += ": ";
        member.show(out, record);
    }
    out += " }";
    return out;
}

template <WireRecord R>
std::string diagnostic_text(const R& record) {
    return diagnostic_text<R>(R::kName, R::members(), record);
}

template <class T>
void show_value(std::string& out, const T& value) {
    if constexpr (WireRecord<T>) {
        out += diagnostic_text(value);
    } else if constexpr (commands::diagnostic::IsOptional<T>::value) {
        if (!value) {
            out += "None";
        } else {
            out += "Some(";
            show_value(out, *value);
            out += ')';
        }
    } else if constexpr (commands::diagnostic::IsSequence<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            show_value(out, element);
        }
        out += ']';
    } else {
        commands::diagnostic::append(out, value);
    }
}

namespace detail {

template <class P>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
    using record = R;
    using type = T;
};

template <class T>
struct OptionalValue;
template <class T>
struct OptionalValue<std::optional<T>> {
    using type = T;
};

template <auto Ptr>
using RecordOf = typename MemberPointer<decltype(Ptr)>::record;
template <auto Ptr>
using FieldOf = typename MemberPointer<decltype(Ptr)>::type;

template <auto Ptr>
using InnerOf = typename OptionalValue<FieldOf<Ptr>>::type;

template <auto Ptr, auto Decode>
std::optional<std::string> decode_optional(const foundation::json::Value& value, RecordOf<Ptr>& record) {
    if (value.is_null()) {
        (record.*Ptr).reset();
        return std::nullopt;
    }
    auto decoded = Decode(value);
    if (!decoded) return std::move(decoded).error();
    record.*Ptr = std::move(decoded).value();
    return std::nullopt;
}

template <auto Ptr, auto Decode>
std::optional<std::string> decode_plain(const foundation::json::Value& value, RecordOf<Ptr>& record) {
    auto decoded = Decode(value);
    if (!decoded) return std::move(decoded).error();
    record.*Ptr = std::move(decoded).value();
    return std::nullopt;
}

// Reads a member's value with `Decode`; a wire type with its own decoder
// (`Decode` not the field type's) is read as a scalar and handed to it.
template <class T, auto Decode>
bool read_as(foundation::json::RecordStream& stream, T& out) {
    if constexpr (Decode == &Decoder<T>::decode) {
        return StreamDecoder<T>::read(stream, out);
    } else {
        return StreamDecoder<T>::read_plain_with(stream, out, Decode);
    }
}

template <auto Ptr, auto Decode>
bool read_optional(foundation::json::RecordStream& stream, RecordOf<Ptr>& record) {
    bool is_null = false;
    if (!stream.next_is_null(is_null)) return false;
    if (is_null) {
        (record.*Ptr).reset();
        return true;
    }
    InnerOf<Ptr> value{};
    if (!read_as<InnerOf<Ptr>, Decode>(stream, value)) return false;
    record.*Ptr = std::move(value);
    return true;
}

template <auto Ptr, auto Decode>
bool read_plain(foundation::json::RecordStream& stream, RecordOf<Ptr>& record) {
    return read_as<FieldOf<Ptr>, Decode>(stream, record.*Ptr);
}

template <auto Ptr>
void show_member(std::string& out, const RecordOf<Ptr>& record) {
    show_value(out, record.*Ptr);
}

}  // namespace detail

// Member declarations. An optional member is a std::optional field; a
// defaulted member holds its default from the record's initialiser; a
// required member is written whenever decoding succeeds. `Decode` replaces
// the field type's decoder where the wire type differs (a "usize" count held
// in 64 bits).
template <auto Ptr, auto Decode = &Decoder<detail::InnerOf<Ptr>>::decode>
constexpr MemberDecl<detail::RecordOf<Ptr>> optional_member(std::string_view name) {
    return {name, Presence::Optional, &detail::decode_optional<Ptr, Decode>, &detail::show_member<Ptr>, {},
            &detail::read_optional<Ptr, Decode>};
}
template <auto Ptr, auto Decode = &Decoder<detail::FieldOf<Ptr>>::decode>
constexpr MemberDecl<detail::RecordOf<Ptr>> defaulted_member(std::string_view name) {
    return {name, Presence::Defaulted, &detail::decode_plain<Ptr, Decode>, &detail::show_member<Ptr>, {},
            &detail::read_plain<Ptr, Decode>};
}
template <auto Ptr, auto Decode = &Decoder<detail::FieldOf<Ptr>>::decode>
constexpr MemberDecl<detail::RecordOf<Ptr>> required_member(std::string_view name) {
    return {name, Presence::Required, &detail::decode_plain<Ptr, Decode>, &detail::show_member<Ptr>, {},
            &detail::read_plain<Ptr, Decode>};
}
template <auto Ptr, auto Decode = &Decoder<detail::InnerOf<Ptr>>::decode>
constexpr MemberDecl<detail::RecordOf<Ptr>> position_required_member(std::string_view name) {
    return {name, Presence::PositionRequired, &detail::decode_optional<Ptr, Decode>, &detail::show_member<Ptr>, {},
            &detail::read_optional<Ptr, Decode>};
}
// The declaration, also matched under a second name in the object form.
template <class R>
constexpr MemberDecl<R> also_named(MemberDecl<R> member, std::string_view alias) {
    member.alias = alias;
    return member;
}


}  // namespace qv::viewer::ipc_records
