// A command's fields read, in declaration order, from the words that follow
// its console word (the Fields syntax of typed_words.cpp): a number is one
// word, an array of N numbers N words, a text one word, a switch one word
// (read_switch). Once the words run out, every field left must be one the
// typed line may leave out: it takes its default (QV_DEFAULT) or stays
// absent (an optional field). A field read in part, a word that does not
// read, or words left over yield nothing: two points and a defaulted
// direction read as six numbers or nine, never seven.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "viewer/commands/field_fallback.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/text_commands/line_syntax.hpp"

namespace qv::viewer::text_commands {

struct TypedWords {
    std::vector<std::string_view> words;
    std::size_t at = 0;

    bool done() const { return at == words.size(); }
};

namespace detail {

template <class T>
bool read_typed(TypedWords& in, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (in.done()) return false;
        out = std::string(in.words[in.at++]);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (in.done()) return false;
        const auto value = read_switch(in.words[in.at++]);
        if (value) out = *value;
        return value.has_value();
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, std::uint32_t>) {
        if (in.done()) return false;
        const std::string_view word = in.words[in.at++];
        std::optional<T> value;
        if constexpr (std::is_same_v<T, float>) value = read_decimal(word);
        if constexpr (std::is_same_v<T, double>) value = read_decimal_f64(word);
        if constexpr (std::is_same_v<T, std::uint32_t>) value = read_unsigned(word);
        if (value) out = *value;
        return value.has_value();
    } else if constexpr (requires { std::tuple_size<T>::value; }) {
        for (auto& element : out)
            if (!read_typed(in, element)) return false;
        return true;
    } else if constexpr (requires { typename T::value_type; out.emplace(); }) {
        return read_typed(in, out.emplace());
    } else {
        static_assert(sizeof(T) == 0, "typed_fields: a field of a type the console does not read");
    }
}

template <class T>
inline constexpr bool kLeavable = false;
template <class T>
inline constexpr bool kLeavable<std::optional<T>> = true;

// One field: read, or left out (its default, or absent) once the words
// have run out; `fallback` is the field's default, if it has one.
template <class T>
bool read_field(TypedWords& in, T& out, T (*fallback)()) {
    if (in.done() && (fallback || kLeavable<T>)) {
        if (fallback) out = fallback();
        return true;
    }
    return read_typed(in, out);
}

// One specialisation per command; only the commands typed with the Fields
// syntax instantiate theirs.
template <class Command>
struct TypedFields;

#define QV_COMMAND(Name, Route, Layout)                                 \
    template <>                                                         \
    struct TypedFields<commands::cmd::Name> {                           \
        template <class C = commands::cmd::Name>                        \
        static std::optional<C> read([[maybe_unused]] TypedWords& in) { \
            C out{};
#define QV_FIELD(member, ...) \
    if (!read_field(in, out.member, QV_FIELD_FALLBACK(C, member))) return std::nullopt;
#define QV_COMMAND_END \
    return out;        \
    }                  \
    };
#include "viewer/commands/command_list.inc"

}  // namespace detail

// The command from the words after its console word; nothing unless every
// word is read.
template <class Command>
std::optional<Command> read_typed_fields(std::vector<std::string_view> words) {
    TypedWords in{std::move(words)};
    auto command = detail::TypedFields<Command>::read(in);
    if (!command || !in.done()) return std::nullopt;
    return command;
}

}  // namespace qv::viewer::text_commands
