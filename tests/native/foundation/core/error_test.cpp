/*
 * Checks the texts an Error gives for each purpose and how errors are chained. display() and
 * label() describe the outermost error, while full_text() and debug() also show its causes. Errors
 * made from an OS code keep that code, and questions such as is_out_of_memory() are answered from
 * the whole chain. The expected strings are exact, so a change of wording or punctuation fails
 * here.
 */
#include "foundation/core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace qv {
namespace {

struct DisplayCase {
    Error error;
    const char* display;
    const char* label;
    const char* debug;
};

TEST(Error, DisplayLabelAndDebugOfEveryKind) {
    // The three texts are listed apart because none can be derived from another: budget displays
    // as "Memory budget exceeded" but is labelled "Budget", and io is labelled "IO" but debugs as
    // "Io". An empty message still keeps the prefix and its trailing space.
    const DisplayCase cases[] = {
        {Error::device("m"), "Device error: m", "Device", "Device(\"m\")"},
        {Error::upload("u"), "Upload error: u", "Upload", "Upload(\"u\")"},
        {Error::render("x"), "Render error: x", "Render", "Render(\"x\")"},
        {Error::readback("r"), "Readback error: r", "Readback", "Readback(\"r\")"},
        {Error::budget("b"), "Memory budget exceeded: b", "Budget", "Budget(\"b\")"},
        {Error::degraded_capability("c"), "Degraded capability: c", "DegradedCapability",
         "DegradedCapability(\"c\")"},
        {Error::io("d"), "IO error: d", "IO", "Io(Custom { kind: Other, error: \"d\" })"},
        {Error::device(""), "Device error: ", "Device", "Device(\"\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.label(), c.label);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

TEST(Error, DebugEscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(Error::device("a\"b\\c\nd\x01").debug(), R"(Device("a\"b\\c\nd\u{1}"))");
}

TEST(Error, PrettyDebugPutsPayloadOnItsOwnLine) {
    EXPECT_EQ(Error::device("m").debug(true), "Device(\n    \"m\",\n)");
}

TEST(Error, IoErrorsCarryTheirIoDetail) {
    const Error io = Error::io("d");
    // An error built from plain text still has an IO detail, of kind "Other". The detail is not a
    // cause, so cause() stays null.
    ASSERT_NE(io.io_error(), nullptr);
    EXPECT_EQ(io.io_error()->kind_name(), "Other");
    EXPECT_EQ(io.message(), "d");
    EXPECT_EQ(io.cause(), nullptr);
    EXPECT_EQ(Error::render("x").io_error(), nullptr);
}

TEST(Error, OsErrorsKeepTheirCodeAndText) {
    const Error e = Error::from_os(ENOENT);
    EXPECT_EQ(e.display(), "IO error: No such file or directory (os error 2)");
    EXPECT_EQ(e.os_code(), ENOENT);
    EXPECT_EQ(e.io_error()->kind_name(), "NotFound");
    EXPECT_EQ(e.debug(), "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })");
}

TEST(Error, OsErrorsWithContextNameWhatFailedAndKeepTheirCode) {
    const Error e = Error::from_os(ENOTEMPTY, "cannot remove /s/ab");
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    EXPECT_EQ(e.os_code(), ENOTEMPTY);
    EXPECT_EQ(e.io_error()->kind_name(), "DirectoryNotEmpty");
    // The context goes in front of the system's text. 39 is the Linux number of ENOTEMPTY, so this
    // string, unlike the os_code() check, holds only for platforms with that numbering.
    EXPECT_EQ(e.message(), "cannot remove /s/ab: Directory not empty (os error 39)");
    EXPECT_EQ(e.display(), "IO error: cannot remove /s/ab: Directory not empty (os error 39)");
}

TEST(Error, TheKindsForValuesAndDataShowTheBareMessage) {
    // These kinds put no prefix before the message, and their label is the kind's own name.
    for (const Error& e : {Error::invalid_argument("v"), Error::invalid_data("v"), Error::unsupported("v"),
                           Error::poisoned("v")}) {
        EXPECT_EQ(e.display(), "v") << e.kind_name();
        EXPECT_EQ(e.label(), e.kind_name());
    }
}

TEST(Error, ContextKeepsTheKindAndChainsTheOriginal) {
    // Wrapping makes a new error of the same kind with the context as its message, and the old
    // error becomes its cause. Hence display() shows only "c", while full_text() joins both.
    const Error wrapped = Error::device("m").with_context("c");
    EXPECT_EQ(wrapped.kind(), ErrorKind::Device);
    EXPECT_EQ(wrapped.display(), "Device error: c");
    ASSERT_NE(wrapped.cause(), nullptr);
    EXPECT_EQ(wrapped.cause()->display(), "Device error: m");
    EXPECT_EQ(wrapped.full_text(), "c: m");
    EXPECT_EQ(wrapped.debug(), "Error { error: Device(\"c\"), source: Device(\"m\") }");
    EXPECT_EQ(wrapped.debug(true),
              "Error {\n    error: Device(\n        \"c\",\n    ),\n    source: Device(\n        \"m\",\n    ),\n}");
}

TEST(Error, CausesStackBelowEachOther) {
    // Each caused_by() inserts its error directly below the outermost one and pushes earlier
    // causes down. "encoder refused" was attached first, so it ends up last.
    const Error e = Error::render("save failed")
                        .caused_by(Error::io("encoder refused"))
                        .caused_by(Error::from_os(ENOSPC));
    EXPECT_EQ(e.full_text(), "save failed: No space left on device (os error 28): encoder refused");
    EXPECT_EQ(e.cause()->os_code(), ENOSPC);
    EXPECT_EQ(e.cause()->cause()->message(), "encoder refused");
}

TEST(Error, RunningOutOfMemoryIsSeenThroughEveryWrapping) {
    const Error refused = Error::from_os(ENOMEM, "allocation 'pages' requesting 9 bytes");
    EXPECT_TRUE(refused.is_out_of_memory());
    EXPECT_TRUE(refused.with_context("residency of 3 pages").with_context("frame").is_out_of_memory());
    EXPECT_TRUE(Error::render("upload failed").caused_by(refused).is_out_of_memory());
    // The OS code decides, not the text: io("ENOMEM") contains the word but has no code, and an
    // exceeded budget does not count either.
    for (const Error& e : {Error::budget("over"), Error::from_os(ENOSPC), Error::io("ENOMEM"),
                           Error::device("m").with_context("c"), Error::render("a").caused_by(Error::from_os(EIO))})
        EXPECT_FALSE(e.is_out_of_memory()) << e.debug();
}

}  // namespace
}  // namespace qv
