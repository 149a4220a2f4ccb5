/*
 * Runs the console reader against a real pipe: a writer thread feeds in the text, the reader turns
 * lines into commands on the calling thread, and a callback records or refuses them. The tests
 * then compare the commands sent, the text on both output streams and what was left unread.
 * Reading ends at a quit word, at invalid UTF-8 or at the end of the input. Each case uses a fresh
 * Console, because a run adds to the recorded text and never clears it.
 */
#include "viewer/text_commands/console_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "viewer/text_commands/command_summary.hpp"
#include "viewer/text_commands/terrain_path_check.hpp"

namespace qv::viewer::text_commands {
namespace {

// A console fed by a pipe, with a fake loop that can be gone, and what the
// reader wrote to each stream.
struct Console {
    bool loop_alive = true;
    std::vector<std::string> sent;  // diagnostic forms, as the loop would see them
    // Counts refused commands too, which never reach the sent list.
    std::size_t attempts = 0;
    std::string out, err;

    // Must return void, because the ASSERT macros leave the enclosing function with a plain
    // return.
    void run(const std::string& input) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // A pipe holds a limited amount, so writing a long input on the reading thread could block
        // before anything is read.
        std::thread writer([&] {
            std::size_t at = 0;
            while (at < input.size()) {
                // A write may take fewer bytes than asked, so the loop continues from where the
                // last one stopped.
                const ssize_t n = write(fds[1], input.data() + at, input.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            // Closing the write end gives the reader its end of input; without it, a run with no
            // quit word would wait forever.
            close(fds[1]);
        });
        std::FILE* stream = fdopen(fds[0], "r");
        ASSERT_NE(stream, nullptr);
        ConsoleStreams streams;
        streams.input = stream;
        streams.out = [this](std::string_view t) { out += t; };
        streams.err = [this](std::string_view t) { err += t; };
        run_console_reader(
            [this](commands::ViewerCmd command) {
                ++attempts;
                if (!loop_alive) return false;
                sent.push_back(commands::diagnostic_text(command));
                return true;
            },
            streams);
        // Anything the reader left unread stays in the pipe.
        char rest[256];
        // Reads through the same stream, not the descriptor, because stdio may already have
        // buffered bytes past the last line taken. The count stops at 256, enough to tell some
        // from none.
        remaining = fread(rest, 1, sizeof rest, stream);
        std::fclose(stream);
        writer.join();
    }
    std::size_t remaining = 0;
};

TEST(ConsoleReader, TheSummaryIsSeventeenLinesOf1141Bytes) {
    const std::string_view summary = command_summary();
    EXPECT_EQ(summary.size(), 1141u);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 17);
    EXPECT_TRUE(summary.starts_with("Commands:\n  :gi <ssao|ssgi|ssr> <on|off>\n"));
    EXPECT_TRUE(summary.ends_with("  :quit\n"));
}

TEST(ConsoleReader, UnknownLinesPrintTheSummaryAndQuitWordsEndTheReader) {
    // Quit words match in any case, with or without the colon, and with spaces or a carriage
    // return around them.
    for (const char* word : {"QUIT", "Exit", ":Quit", "  :exit\r"}) {
        SCOPED_TRACE(word);
        Console console;
        console.run(std::string("hello\n") + word + "\n:sky on\n");
        EXPECT_EQ(console.out, command_summary());
        EXPECT_EQ(console.sent, std::vector<std::string>{"Quit"});
        EXPECT_GT(console.remaining, 0u);  // the line after the quit word was not read
    }
    Console console;
    // A quit word with an argument is an unknown line, and reaching the end of the input sends no
    // Quit of its own.
    console.run("quit now\n");
    EXPECT_EQ(console.out, command_summary());
    EXPECT_TRUE(console.sent.empty());
}

TEST(ConsoleReader, LinesBecomeCommandsInOrderAndBlankLinesAreSilent) {
    Console console;
    // The last line has no newline and is still read. The -1 prints its usage line and sends
    // nothing, between commands that do go through.
    console.run("  \n\t\r\n:gi off\r\n:ssao-directions -1\n\n:sky preetham");
    EXPECT_EQ(console.sent, (std::vector<std::string>{"GiToggle(\"ssao\", false)", "GiToggle(\"ssgi\", false)",
                                                      "GiToggle(\"ssr\", false)", "SkyToggle(true)",
                                                      "SkySetModel(0)"}));
    EXPECT_EQ(console.out, "Usage: :ssao-directions <u32>\n");
    EXPECT_EQ(console.err, "");
}

TEST(ConsoleReader, RefusedLinesAreReportedAndReadingGoesOn) {
    Console console;
    console.run("terrain\n:fog on\n");
    EXPECT_EQ(console.err, "[viewer] command rejected before enqueue: terrain command requires a raster path\n");
    EXPECT_EQ(console.sent, std::vector<std::string>{"FogToggle(true)"});
}

TEST(ConsoleReader, AfterTheLoopIsGoneCommandsAreDroppedAndReadingGoesOn) {
    Console console;
    console.loop_alive = false;
    console.run(":gi off\n:fog on\nhello\nquit\n");
    EXPECT_EQ(console.attempts, 5u);  // three toggles, the fog switch, then Quit
    EXPECT_TRUE(console.sent.empty());
    EXPECT_EQ(console.out, command_summary());
}

TEST(ConsoleReader, InvalidUtf8EndsTheReaderWithOneLine) {
    Console console;
    // The bytes 0xff and 0xfe never occur in UTF-8. The fog line before them has already been
    // sent, and no Quit follows the error.
    console.run(":fog on\n\xff\xfe\n:sky on\n");
    EXPECT_EQ(console.sent, std::vector<std::string>{"FogToggle(true)"});
    EXPECT_EQ(console.err, "[viewer] console input stopped: stream did not contain valid UTF-8\n");
    EXPECT_GT(console.remaining, 0u);
}

}  // namespace
}  // namespace qv::viewer::text_commands
