// Reader and tokenizer: lines, comments, quotes, continuation, comparisons and over-long input.
#include "test_support.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"

#include <array>
#include <gtest/gtest.h>

using namespace zebu;
using namespace zebu_test;

namespace {

// Runs the definition reader and its text helpers on small inputs and compares the returned text,
// the result codes and the line count. A test hands its bytes to open, which leaves them behind
// state.definition_file; the reading helpers then take them from there, so each read goes on where
// the last one stopped. The tokens helper needs no file, as it works on a string. Since
// state.line_counter and the open file live in the fixture, a test that loops over several inputs
// closes the file before the next open.
class Reader : public ::testing::Test {
  protected:
    Temp_dir dir;
    Test_platform platform;
    // Must stay below platform, which its constructor takes: members are built in the order they
    // are declared and destroyed in reverse, so platform exists before state and outlives it.
    Compiler_state state{platform};

    void open(const std::string& bytes) { open_definition(state, dir.file("in.def"), bytes); }

    // Every line read_definition_line returns until the end of the file (a buffer of Capacity
    // bytes); every read must give ok but the last, which gives end.
    template <std::size_t Capacity = 100> std::vector<std::string> lines(bool echo = false) {
        std::vector<std::string> result;
        Fixed_text<Capacity> buffer;
        // Bounds the loop, so a reader that never gives end fails the test instead of hanging it.
        for (int guard = 0; guard < 100; ++guard) {
            const Read_result read =
                read_definition_line(state, state.definition_file, buffer, echo);
            if (read == Read_result::end) {
                // The end comes with no text. A last line without a line end must therefore arrive
                // as an ok line first, and end only on the read after it.
                EXPECT_TRUE(buffer.empty());
                EXPECT_NE(state.definition_file.status, File_status::ok);
                return result;
            }
            // A wrong result is recorded but does not stop the loop, so the text is still
            // collected; the streamed size is the index of the line, from 0.
            EXPECT_EQ(read, Read_result::ok) << result.size();
            result.emplace_back(chars_of(buffer.view()));
        }
        ADD_FAILURE() << "reader did not reach the end of the file";
        return result;
    }

    // Opens the text, reads its first line and collects the statement from position into a
    // text buffer of capacity bytes.
    std::string collect(const std::string& input, int position, std::size_t capacity = 100,
                        Read_result expected = Read_result::ok) {
        open(input);
        Fixed_text<100> line;
        EXPECT_EQ(read_definition_line(state, state.definition_file, line, false), Read_result::ok);
        // The size of the vector is the capacity under test; text_length says how much of it
        // collect_text filled, and only that part is returned.
        std::vector<std::uint8_t> text(capacity);
        int text_length = 0;
        EXPECT_EQ(
            collect_text(state, state.definition_file, line, position, text, text_length, false),
            expected);
        return {text.begin(), text.begin() + text_length};
    }

    // Drops the read result, so callers learn only the text. It shows where an earlier read or
    // collect left the file.
    std::string next_line() {
        Fixed_text<100> line;
        read_definition_line(state, state.definition_file, line, false);
        return std::string(chars_of(line.view()));
    }

    // Position counts from 1 and is moved on by next_token. An empty token has two meanings: with
    // position still within the line it was a quoted empty one, as in '' x, otherwise the line is
    // used up. The loop ends only because each call moves position forward.
    std::vector<std::string> tokens(const std::string& line) {
        std::vector<std::string> result;
        Fixed_text<100> token;
        int position = 1;
        for (;;) {
            EXPECT_EQ(next_token(text_of(line), position, token), Read_result::ok);
            if (token.empty()) {
                if (position <= static_cast<int>(line.size())) {
                    result.emplace_back(""); // an empty quoted token before the end
                    continue;
                }
                return result;
            }
            result.emplace_back(chars_of(token.view()));
        }
    }
};

struct Line_case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
    // Counts the line ends read, not the lines returned: CR LF counts once, skipped lines count
    // too, and a last line without a line end adds nothing. "A\r\nB\nC\rD" returns four lines but
    // counts 3.
    int line_count;
};

TEST_F(Reader, DefinitionLines) {
    // Two cases differ only in how the file ends: "B  " closed by a CR loses its blanks, while "B
    // " cut off by the end of the file keeps them.
    const std::vector<Line_case> cases = {
        {"dashes inside quotes stay", crlf("MSG 1 \"a--b\" x\n"), {"MSG 1 \"a--b\" x"}, 1},
        {"dashes outside quotes end the line", crlf("MSG 1 ab--c\"d\n"), {"MSG 1 ab"}, 1},
        {"comment and blank lines skipped but counted", crlf("-- note\n \t \n\nEND\n"), {"END"}, 4},
        {"trailing blanks go, leading stay", crlf("  A B \t \n"), {"  A B"}, 1},
        {"CR alone ends a line and keeps the next byte", "A\rxB\r\n", {"A", "xB"}, 2},
        {"LF alone ends a line", "A\nB\n\n C\n", {"A", "B", " C"}, 4},
        {"mixed line ends", "A\r\nB\nC\rD", {"A", "B", "C", "D"}, 3},
        {"CR at the end of the file ends the last line", "A\r\nB  \r", {"A", "B"}, 2},
        {"last line without line end is kept untrimmed", crlf("A\n") + "B  ", {"A", "B  "}, 1},
        {"apostrophe quote protects dashes", crlf("X 'a--' --c\n"), {"X 'a--'"}, 1},
        {"comment after a quote closes", crlf("\"q\"--z\n"), {"\"q\""}, 1},
    };
    for (const Line_case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.input);
        EXPECT_EQ(lines(), c.expected);
        // Checked after lines() has read to the end, because the counter grows with the reads.
        EXPECT_EQ(state.line_counter, c.line_count);
        close_file(state.definition_file);
    }
}

TEST_F(Reader, EchoPrintsEveryByteReadIncludingSkippedLines) {
    const std::string input = crlf("-- c\nA\n");
    open(input);
    EXPECT_EQ(lines(true), std::vector<std::string>{"A"});
    // The whole input is expected, line ends and the comment line included, although only "A" was
    // returned.
    EXPECT_EQ(platform.console, input);
}

TEST_F(Reader, EndOfFileKeepsReturningNothing) {
    open("");
    Fixed_text<10> buffer;
    for (int i = 0; i < 3; ++i) {
        // A value no read would leave, so the 0 below proves that the reader set the length itself
        // even with nothing to read.
        buffer.length = -1;
        EXPECT_EQ(read_definition_line(state, state.definition_file, buffer, false),
                  Read_result::end);
        EXPECT_EQ(buffer.length, 0);
        EXPECT_EQ(state.definition_file.status, File_status::short_transfer);
        buffer.length = -1;
        EXPECT_EQ(read_raw_line(state, state.definition_file, buffer, false), Read_result::end);
        EXPECT_EQ(buffer.length, 0);
    }
}

TEST_F(Reader, OverlongLineIsSaidSoButCommentsAndBlanksBeyondTheBufferAreNot) {
    // 10 characters fit; what lies beyond decides.
    open(crlf("0123456789      \n0123456789--comment\n012345678--\n"));
    // In the third line the first dash is character 10 and the second is character 11, so the
    // comment mark straddles the end of the buffer; still, no dash may remain in the result.
    EXPECT_EQ(lines<10>(), (std::vector<std::string>{"0123456789", "0123456789", "012345678"}));
    close_file(state.definition_file);
    // Too long, also as the last line of a file without a line end, and as a raw line.
    open(crlf("01234567890\nNEXT\n") + "ABCDEFGHIJK");
    Fixed_text<10> buffer;
    EXPECT_EQ(read_definition_line(state, state.definition_file, buffer, false),
              Read_result::line_too_long);
    EXPECT_EQ(std::string(chars_of(buffer.view())), "0123456789");
    // The over-long line counts once, although only part of it fitted.
    EXPECT_EQ(state.line_counter, 1);
    // The rest of the over-long line was consumed: the next read gives the next line.
    EXPECT_EQ(read_definition_line(state, state.definition_file, buffer, false), Read_result::ok);
    EXPECT_EQ(std::string(chars_of(buffer.view())), "NEXT");
    // Eleven characters and then the end of the file: the overflow is reported, not end.
    EXPECT_EQ(read_definition_line(state, state.definition_file, buffer, false),
              Read_result::line_too_long);
    EXPECT_EQ(std::string(chars_of(buffer.view())), "ABCDEFGHIJ");
    close_file(state.definition_file);
    // Raw lines follow the same rule: an eleventh character is too much, but a blank and a tab
    // after the tenth are trimmed and do no harm.
    open(crlf("0123456789A\n0123456789 \t\n"));
    EXPECT_EQ(read_raw_line(state, state.definition_file, buffer, false),
              Read_result::line_too_long);
    EXPECT_EQ(read_raw_line(state, state.definition_file, buffer, false), Read_result::ok);
    EXPECT_EQ(std::string(chars_of(buffer.view())), "0123456789");
}

TEST_F(Reader, RawLinesKeepCommentsAndReturnBlankLines) {
    open(crlf("a -- b  \n   \nlast\n"));
    Fixed_text<100> buffer;
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        // Makes the blank second line meaningful: its empty text must come from the reader, not
        // from a buffer left untouched. A raw read gives ok for it, so only the result, not an
        // empty buffer, marks the end.
        buffer.length = -1;
        EXPECT_EQ(read_raw_line(state, state.definition_file, buffer, false), Read_result::ok);
        got.emplace_back(chars_of(buffer.view()));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a -- b", "", "last"}));
    EXPECT_EQ(state.line_counter, 3);
}

TEST_F(Reader, Tokens) {
    // A run of commas and blanks is one separator, so "A,,B" has no empty token between. A quote
    // opens a token only at its start, hence ab"cd stays whole. The closing quote ends the token
    // even with no separator after it, so a doubled quote is no escape: 'it''s' gives it and s.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"A,,B", {"A", "B"}},
        {" \tA\t, B ", {"A", "B"}},
        {"'open to the end", {"open to the end"}},
        {"ab\"cd ef", {"ab\"cd", "ef"}},
        {"\"str\"letters", {"str", "letters"}},
        {"'it''s' x", {"it", "s", "x"}},
        {"'' x", {"", "x"}},
        {"\"a 'b' c\"", {"a 'b' c"}},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(tokens(line), expected);
    }
}

TEST_F(Reader, OverlongTokenIsCutAndSaidSo) {
    Fixed_text<4> token;
    int position = 1;
    EXPECT_EQ(next_token(text_of("ABCDEFG H"), position, token), Read_result::word_too_long);
    EXPECT_EQ(std::string(chars_of(token.view())), "ABCD");
    // A to G are characters 1 to 7, the blank is 8 and H is 9. The cut-off EFG is passed over too;
    // otherwise the next call would return it as a token of its own.
    EXPECT_EQ(position, 9); // on the next token
    EXPECT_EQ(next_token(text_of("ABCDEFG H"), position, token), Read_result::ok);
    EXPECT_EQ(std::string(chars_of(token.view())), "H");
}

TEST_F(Reader, CollectTextJoinsTokensOverContinuationLines) {
    // Position 6 is after "MSG 1".
    EXPECT_EQ(collect(crlf("MSG 1 \"quoted \" bare \\\n\"second\"\nNEXT\n"), 6),
              "quoted baresecond");
    EXPECT_EQ(state.line_counter, 2);
    EXPECT_EQ(next_line(), "NEXT");
}

TEST_F(Reader, CollectTextOverflowIsSaidAndTheStatementStillConsumed) {
    // The first input that does not fit decides: the text, or a continuation line too long
    // for the line buffer (100 bytes).
    const std::string long_line(101, 'x');
    struct Case {
        const char* name;
        std::string input;
        std::size_t capacity;
        Read_result expected;
        std::string text;
        int line_counter;
    };
    // Position 2 is just after the "T". In the first case 6 bytes fit and 2 of the next 6 fill the
    // 8. In the third the text is already full on the first line, so the over-long line after it
    // is consumed but does not change the result.
    const std::vector<Case> cases = {
        {"text too long", crlf("T abcdef \\\nghijkl\nNEXT\n"), 8, Read_result::text_too_long,
         "abcdefgh", 2},
        {"continuation line too long", crlf("T ab \\\n" + long_line + "\nNEXT\n"), 200,
         Read_result::line_too_long, "ab" + long_line.substr(0, 100), 2},
        {"text too long before a line too long", crlf("T abcdefghij \\\n" + long_line + "\nNEXT\n"),
         8, Read_result::text_too_long, "abcdefgh", 2},
        {"the file ends inside the statement", "T ab \\", 100, Read_result::ok, "ab", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect(c.input, 2, c.capacity, c.expected), c.text);
        EXPECT_EQ(state.line_counter, c.line_counter);
        // The ok case ends with its file and has no following line to look for.
        if (c.expected != Read_result::ok) {
            EXPECT_EQ(next_line(), "NEXT");
        }
        close_file(state.definition_file);
        state.line_counter = 0;
    }
}

TEST_F(Reader, QuotedTextReadsBackUnchanged) {
    const std::vector<std::string> texts = {"\"hi\"", "plain text", "a\"b", "\"\"", "x'\"'y", ""};
    for (const std::string& original : texts) {
        SCOPED_TRACE(original);
        std::array<std::uint8_t, 100> buffer{};
        std::copy(original.begin(), original.end(), buffer.begin());
        int length = static_cast<int>(original.size());
        // Quotes in place, with length going in as the size of the text and coming out as the size
        // of the quoted form. The rest of the loop body needs that form, so a failure stops the
        // test.
        ASSERT_TRUE(quote_text(buffer, length));
        const std::string quoted(buffer.begin(), buffer.begin() + length);
        if (original == "\"hi\"") {
            // Four quoted pieces: '"' holds the first quote, "hi" the plain run, '"' the second
            // quote, and "" the empty run after it. Joined without separators they give the
            // original again.
            EXPECT_EQ(quoted, "'\"'\"hi\"'\"'\"\"");
        }
        if (original == "plain text") {
            EXPECT_EQ(quoted, "\"plain text\"");
        }
        EXPECT_EQ(collect(crlf("X " + quoted + "\n"), 2), original);
        close_file(state.definition_file);
    }
}

TEST_F(Reader, QuoteTextRefusesToOverrunItsBuffer) {
    // Four characters and one spare byte: even plain text needs two more bytes for its enclosing
    // quotes, so 6 would be the least. A refusal must leave the text and its length as they were.
    std::array<std::uint8_t, 5> buffer{'a', 'b', 'c', 'd', 0};
    int length = 4;
    EXPECT_FALSE(quote_text(buffer, length));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(buffer[0], 'a');
}

TEST(Text, CompareFindUpper) {
    EXPECT_EQ(compare_text(text_of("END"), text_of("ENDX")), -1);
    EXPECT_EQ(compare_text(text_of("ENDX"), text_of("END")), 1);
    EXPECT_EQ(compare_text(text_of("MSG"), text_of("MSG")), 0);
    // 0xC0 is 192 against 65 for A; as a signed char it would be -64 and sort first.
    EXPECT_EQ(compare_text(text_of("\xC0"), text_of("A")), 1); // bytes compare unsigned
    EXPECT_EQ(compare_text(text_of("A?C"), text_of("ABC"), Compare_mode::wildcard), 0);
    // A ? also matches where the other text has already ended, while an ordinary surplus
    // character, as in the next case, makes the text greater.
    EXPECT_EQ(compare_text(text_of("AB?"), text_of("AB"), Compare_mode::wildcard), 0);
    EXPECT_EQ(compare_text(text_of("ABX"), text_of("AB"), Compare_mode::wildcard), 1);
    EXPECT_EQ(compare_text(text_of("A?"), text_of("ABC"), Compare_mode::wildcard), -1);
    EXPECT_EQ(compare_text(text_of("A?D"), text_of("ABC"), Compare_mode::wildcard), 1);

    // Positions count from 1, so the slash after "ABC " is at 5. A search starting behind it gives
    // 0, which means not found.
    EXPECT_EQ(find_text(text_of("ABC /EX"), text_of("/E"), 1), 5);
    EXPECT_EQ(find_text(text_of("ABC /EX"), text_of("/E"), 6), 0);
    EXPECT_EQ(find_text(text_of("/"), text_of("/E"), 1), 0);

    // The { directly follows z in ASCII, so a range test one too wide would change it; the byte
    // 0xE4 lies outside ASCII and must stay as well.
    std::string text = "abz\xE4{";
    upper_case(Byte_buffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(text, "ABZ\xE4{");
}

} // namespace
