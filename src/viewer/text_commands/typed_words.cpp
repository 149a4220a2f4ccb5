#include "viewer/text_commands/typed_words.hpp"

#include <string>

#include "viewer/text_commands/typed_fields.hpp"
#include "viewer/text_commands/value_parsers.hpp"

namespace qv::viewer::text_commands {

namespace {

using Commands = std::vector<commands::ViewerCmd>;
using Read = Commands (*)(std::string_view line, std::string_view usage, const TextWriter& out);

Commands single_command(commands::ViewerCmd command) {
    Commands commands;
    commands.push_back(std::move(command));
    return commands;
}

template <class Command>
commands::ViewerCmd made() {
    return Command{};
}
template <class Command, class Value>
commands::ViewerCmd made_with(Value value) {
    return Command{value};
}

// How a word's argument reads. The plain forms yield nothing when it is
// missing or does not read; the settings query when it is missing and print
// the usage when it does not read. A word is named by its colon form or by
// itself and a blank (names_word); the AfterBlank switch needs the blank after
// the colon form too, or the colon form alone, so the longer words it begins
// ("ssao-temporal-alpha") are not taken for it.
namespace syntax {

struct Number {
    static constexpr bool kAfterBlank = false;
    template <class Command>
    static Commands read(std::string_view line, std::string_view, const TextWriter&) {
        const auto value = parse_f32(line);
        return value ? single_command(Command{*value}) : Commands{};
    }
};

struct Count {
    static constexpr bool kAfterBlank = false;
    template <class Command>
    static Commands read(std::string_view line, std::string_view, const TextWriter&) {
        const auto value = parse_u32(line);
        return value ? single_command(Command{*value}) : Commands{};
    }
};

struct Path {
    static constexpr bool kAfterBlank = false;
    template <class Command>
    static Commands read(std::string_view line, std::string_view, const TextWriter&) {
        const auto path = command_token(line, 2);
        return path ? single_command(Command{std::string(*path)}) : Commands{};
    }
};

template <class Query>
struct NumberOrQuery {
    static constexpr bool kAfterBlank = false;
    template <class Command>
    static Commands read(std::string_view line, std::string_view usage, const TextWriter& out) {
        return parse_float_or_query(line, usage, made<Query>, made_with<Command, float>, out);
    }
};

template <class Query>
struct CountOrQuery {
    static constexpr bool kAfterBlank = false;
    template <class Command>
    static Commands read(std::string_view line, std::string_view usage, const TextWriter& out) {
        return parse_u32_or_query(line, usage, made<Query>, made_with<Command, std::uint32_t>, out);
    }
};

template <class Query>
struct SwitchOrQuery {
    static constexpr bool kAfterBlank = false;
    template <class Command>
    static Commands read(std::string_view line, std::string_view usage, const TextWriter& out) {
        return parse_bool_or_query(line, usage, made<Query>, made_with<Command, bool>, out);
    }
};

template <class Query>
struct SwitchAfterBlankOrQuery : SwitchOrQuery<Query> {
    static constexpr bool kAfterBlank = true;
};

// The SSAO technique: missing queries, "1" or "gtao" picks GTAO (1) and
// every other word SSAO (0); it never prints a usage line.
template <class Query>
struct TechniqueOrQuery {
    static constexpr bool kAfterBlank = false;
    template <class Command>
    static Commands read(std::string_view line, std::string_view, const TextWriter&) {
        const auto token = command_token(line, 2);
        if (!token) return single_command(Query{});
        return single_command(Command{*token == "1" || *token == "gtao" ? 1u : 0u});
    }
};

// The command's fields, one word per number (typed_fields.hpp); never
// prints a usage line.
struct Fields {
    static constexpr bool kAfterBlank = false;
    template <class Command>
    static Commands read(std::string_view line, std::string_view, const TextWriter&) {
        std::vector<std::string_view> words = command_tokens(line);
        words.erase(words.begin());
        auto command = read_typed_fields<Command>(std::move(words));
        return command ? single_command(std::move(*command)) : Commands{};
    }
};

}  // namespace syntax

struct TypedWord {
    std::string_view word;
    bool after_blank;
    std::string_view usage;
    Read read;
};

template <class Command, class Syntax>
TypedWord typed_word(std::string_view word, std::string_view usage) {
    return {word, Syntax::kAfterBlank, usage, &Syntax::template read<Command>};
}

// In list order: no word of the list begins another that is named without
// the blank, so the order does not decide which word a line names.
const std::vector<TypedWord>& typed_words() {
    static const std::vector<TypedWord> words = [] {
        using namespace commands::cmd;
        using namespace syntax;
        std::vector<TypedWord> list;
#define QV_COMMAND(Name, Route, Layout) { using Command [[maybe_unused]] = commands::cmd::Name;
#define QV_TYPED(word, Syntax, usage) list.push_back(typed_word<Command, Syntax>(word, usage));
#define QV_COMMAND_END }
#include "viewer/commands/command_list.inc"
        return list;
    }();
    return words;
}

bool names(const TypedWord& typed, std::string_view line) {
    if (!typed.after_blank) return names_word(line, typed.word);
    const std::string colon = ":" + std::string(typed.word);
    return line == colon || line.starts_with(colon + " ") || line.starts_with(std::string(typed.word) + " ");
}

}  // namespace

std::optional<std::vector<commands::ViewerCmd>> parse_typed_word(std::string_view line, const TextWriter& out) {
    for (const TypedWord& typed : typed_words())
        if (names(typed, line)) return typed.read(line, typed.usage, out);
    return std::nullopt;
}

}  // namespace qv::viewer::text_commands
