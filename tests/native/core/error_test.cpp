/*
 * Pins the exact texts of the error types, so any change of wording, quoting or indentation fails
 * here. Debug texts take the shape of Rust's Debug output, in a compact form and, with
 * debug(true), a form spread over lines. ContextError is checked both as a wrapper around a
 * RenderError and as a plain pass-through.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace qv {
namespace {

// One error with its three expected texts: the message for readers, the short kind name, and the
// quoted debug form.
struct DisplayCase {
    RenderError error;
    const char* display;
    const char* label;
    const char* debug;
};

TEST(RenderError, DisplayLabelAndDebugOfEveryKind) {
    // The texts cannot be derived from one another: Budget displays as "Memory budget exceeded",
    // and the label IO is spelled Io in debug. An empty message still keeps the prefix with its
    // colon and space.
    const DisplayCase cases[] = {
        {RenderError::device("m"), "Device error: m", "Device", "Device(\"m\")"},
        {RenderError::upload("u"), "Upload error: u", "Upload", "Upload(\"u\")"},
        {RenderError::render("x"), "Render error: x", "Render", "Render(\"x\")"},
        {RenderError::readback("r"), "Readback error: r", "Readback", "Readback(\"r\")"},
        {RenderError::budget("b"), "Memory budget exceeded: b", "Budget", "Budget(\"b\")"},
        {RenderError::degraded_capability("c"), "Degraded capability: c", "DegradedCapability",
         "DegradedCapability(\"c\")"},
        {RenderError::io("d"), "IO error: d", "IO", "Io(Custom { kind: Other, error: \"d\" })"},
        {RenderError::device(""), "Device error: ", "Device", "Device(\"\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.label(), c.label);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

TEST(RenderError, DebugEscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(RenderError::device("a\"b\\c\nd\x01").debug(), R"(Device("a\"b\\c\nd\u{1}"))");
}

TEST(RenderError, PrettyDebugPutsPayloadOnItsOwnLine) {
    // The payload is indented by four spaces and followed by a comma, even though it is the only
    // one.
    EXPECT_EQ(RenderError::device("m").debug(true), "Device(\n    \"m\",\n)");
}

TEST(RenderError, OnlyIoHasACause) {
    const RenderError io = RenderError::io("d");
    // An assertion that stops the test, since the next lines dereference the cause.
    ASSERT_NE(io.cause(), nullptr);
    EXPECT_EQ(io.cause()->kind_name(), "Other");
    EXPECT_EQ(io.cause()->display(), "d");
    EXPECT_EQ(RenderError::render("x").cause(), nullptr);
}

TEST(RenderError, OsErrorsKeepTheirCodeAndText) {
    // ENOENT is 2. An error built from a system code debugs as Os with code, kind and message, not
    // as the Custom form of a text error; the "(os error 2)" suffix belongs to the display alone.
    const RenderError e = RenderError::io(IoError::from_os(ENOENT));
    EXPECT_EQ(e.display(), "IO error: No such file or directory (os error 2)");
    EXPECT_EQ(e.cause()->kind_name(), "NotFound");
    EXPECT_EQ(e.debug(), "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })");
}

TEST(ContextError, DisplaysTheContextAndKeepsTheSource) {
    const ContextError wrapped("c", RenderError::device("m"));
    // The display shows the context alone; the wrapped error's text has to be fetched through
    // source().
    EXPECT_EQ(wrapped.display(), "c");
    EXPECT_EQ(wrapped.source().display(), "Device error: m");
    EXPECT_EQ(wrapped.debug(), "Error { context: \"c\", source: Device(\"m\") }");
    // Nested errors indent four more spaces per level, and each level closes with its own trailing
    // comma.
    EXPECT_EQ(wrapped.debug(true), "Error {\n    context: \"c\",\n    source: Device(\n        \"m\",\n    ),\n}");
}

TEST(ContextError, WithoutContextBehavesLikeTheError) {
    const ContextError bare(RenderError::render("x"));
    EXPECT_EQ(bare.display(), "Render error: x");
    // Without a context the debug text has no surrounding "Error { ... }" either.
    EXPECT_EQ(bare.debug(), "Render(\"x\")");
}

}  // namespace
}  // namespace qv
