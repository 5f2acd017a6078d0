/*
 * The bytes of a test are stored in an in-memory platform under one file name, opened as a byte
 * source and read back through a text reader or a raw byte reader. Each test makes one reader and
 * reads in sequence, so an expected value depends on where the read before it stopped.
 */
#include "memory_platform.hpp"
#include "platform/byte_reader.hpp"
#include "platform/text_reader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class TextReader : public ::testing::Test {
  protected:
    kelv_test::memory_platform os;

    // The reference stays good until the next call, which replaces the source held in the fixture.
    kelv::byte_source& source(const std::string& bytes) {
        os.files["in"] = bytes;
        int error = 0;
        file = os.open_input("in", error);
        return *file;
    }
    // Declared after the platform, so it is destroyed before it.
    std::unique_ptr<kelv::byte_source> file;
};

TEST_F(TextReader, DropsACarriageReturnOnlyBeforeALineFeed) {
    // Of "\r\r\n" the second CR goes and the first stays; the CR at the end of the input stays
    // too.
    kelv::text_reader in(source("a\r\nb\rc\r\r\nd\r"));
    std::string text;
    for (char c; in.read_char(c);) {
        text.push_back(c);
    }
    EXPECT_EQ(text, "a\nb\rc\r\nd\r");
}

TEST_F(TextReader, BinaryReadingKeepsEveryByte) {
    // The length 7 takes in the written zero and the literal's own terminator, so two zero bytes
    // are read.
    const std::string bytes = std::string("G1\r\nX\0", 7) + std::string(5000, 'y') + "\r";
    kelv::byte_reader in(source(bytes));
    std::string seen;
    EXPECT_EQ(in.peek(), 'G');
    for (int c; (c = in.get()) >= 0;) {
        seen.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(seen, bytes);
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(in.peek(), -1);
}

TEST_F(TextReader, ReadsLinesAndCutsLongOnes) {
    kelv::text_reader in(source("first\r\n\nthe third line\nlast"));
    std::string line;
    ASSERT_TRUE(in.read_line(line, 79));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(in.read_line(line, 79));
    EXPECT_EQ(line, "");
    // The limit of 3 keeps "the"; the rest of that line is dropped, since the next read gives
    // "last".
    ASSERT_TRUE(in.read_line(line, 3));
    EXPECT_EQ(line, "the");
    ASSERT_TRUE(in.read_line(line, 79));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(in.read_line(line, 79));
}

TEST_F(TextReader, ScansNumbersAndWordsLikeScanf) {
    kelv::text_reader in(source("  12 -3.5e2\n+.25 7x word\tnext 1e+ 5"));
    int i = 0;
    double d = 0;
    float f = 0;
    std::string w;
    ASSERT_TRUE(in.scan_int(i));
    EXPECT_EQ(i, 12);
    ASSERT_TRUE(in.scan_double(d));
    EXPECT_EQ(d, -350.0);
    ASSERT_TRUE(in.scan_float(f));
    EXPECT_EQ(f, 0.25f);
    ASSERT_TRUE(in.scan_int(i));
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(in.scan_int(i)); // "x" is no number and is left for the next read
    EXPECT_EQ(i, 7);
    ASSERT_TRUE(in.scan_word(w));
    EXPECT_EQ(w, "x");
    ASSERT_TRUE(in.scan_word(w));
    EXPECT_EQ(w, "word");
    ASSERT_TRUE(in.scan_word(w));
    EXPECT_EQ(w, "next");
    char c = 0;
    // The word scan stopped at the blank without taking it.
    ASSERT_TRUE(in.read_char(c));
    EXPECT_EQ(c, ' ');
    ASSERT_TRUE(in.scan_int(i));
    EXPECT_EQ(i, 1); // "%d" stops at the "e"
    ASSERT_TRUE(in.scan_word(w));
    EXPECT_EQ(w, "e+");
    ASSERT_TRUE(in.scan_double(d));
    EXPECT_EQ(d, 5.0);
    EXPECT_FALSE(in.scan_double(d));
    EXPECT_FALSE(in.scan_word(w));
    EXPECT_TRUE(in.at_end());
}

} // namespace
