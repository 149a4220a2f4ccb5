/*
 * Reads the console line by line until input ends or the user quits. Each line is checked as
 * UTF-8, stripped of its ending and surrounding white space, and offered to the command
 * translator. Only a line the translator does not recognise is tested for a quit word, and what is
 * left after that prints the help.
 */
#include "viewer/text_commands/console_reader.hpp"

#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/util/unicode_text.hpp"
#include "viewer/text_commands/command_summary.hpp"
#include "viewer/text_commands/text_command.hpp"

namespace qv::viewer::text_commands {

namespace {

bool is_quit_word(std::string_view trimmed) {
    const std::string word = unicode_lower(trimmed);
    return word == "quit" || word == "exit" || word == ":quit" || word == ":exit";
}

// The line without one trailing line feed and, before it, one carriage
// return.
std::string_view without_line_end(std::string_view line) {
    // The line feed has to go first, since the carriage return of a "\r\n" ending is last only
    // afterwards.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Holds the stdio lock for the scope, so every return from the reader releases it. Copying is
// deleted because a copy would unlock a second time.
struct LockedStream {
    explicit LockedStream(std::FILE* s) : stream(s) { flockfile(stream); }
    ~LockedStream() { funlockfile(stream); }
    LockedStream(const LockedStream&) = delete;
    LockedStream& operator=(const LockedStream&) = delete;
    std::FILE* stream;
};

// Owns the block that getline allocates and may move as it grows; both fields are handed back on
// each call so that the block is reused.
struct LineBuffer {
    ~LineBuffer() { std::free(data); }
    char* data = nullptr;
    std::size_t capacity = 0;
};

}  // namespace

void run_console_reader(const CommandSender& send, const ConsoleStreams& streams) {
    LockedStream input(streams.input);
    LineBuffer buffer;
    while (true) {
        const ssize_t length = getline(&buffer.data, &buffer.capacity, input.stream);
        if (length <= 0) return;  // end of input or a read error
        // The view points into the shared buffer and holds only until the next getline call.
        const std::string_view raw(buffer.data, static_cast<std::size_t>(length));
        if (!foundation::util::is_valid_utf8(raw)) {
            // Reading stops here; the user hears why typed commands no
            // longer do anything.
            write_line(streams.err, "[viewer] console input stopped: stream did not contain valid UTF-8");
            return;
        }
        const std::string_view trimmed = foundation::util::trim_white_space(without_line_end(raw));
        if (trimmed.empty()) continue;
        // There are three outcomes: an error for a refused line, an empty optional for a line that
        // is no command, and a list of commands, which may itself be empty.
        auto outcome = translate_text_command(std::string(trimmed), streams.out);
        if (!outcome) {
            write_line(streams.err, "[viewer] command rejected before enqueue: " + outcome.error().message());
            continue;
        }
        if (*outcome) {
            // A false result is ignored: the command is dropped and reading goes on.
            for (commands::ViewerCmd& command : **outcome) (void)send(std::move(command));
            continue;
        }
        if (is_quit_word(trimmed)) {
            (void)send(commands::cmd::Quit{});
            return;
        }
        streams.out(command_summary());
    }
}

// The sender is moved into the thread's closure, so it lives as long as the reader does, whatever
// becomes of the caller.
void spawn_stdin_reader(CommandSender send) {
    std::thread([send = std::move(send)] { run_console_reader(send); }).detach();
}

}  // namespace qv::viewer::text_commands
