// The platform of the build on its own: files through several records and spellings, names in
// UTF-8, the DOS date of a found file, the console's line ends and the command tail.
#include "platform/command_tail.hpp"
#include "platform/system_platform.hpp"
#include "test_support.hpp"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace zebu;
using namespace zebu_test;

namespace {

std::string text_of_bytes(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string read_all(Platform& platform, int handle, std::int64_t offset, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    const Transfer done = platform.read_at(handle, offset, bytes);
    EXPECT_EQ(done.result, Transfer_result::done);
    bytes.resize(static_cast<std::size_t>(done.count));
    return text_of_bytes(bytes);
}

class Platform_files : public ::testing::Test {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};
    System_platform platform;
};

TEST_F(Platform_files, TwoRecordsShareAFileAndOffsetsAreExplicit) {
    const int writer = platform.create("Shared.bin", false);
    ASSERT_GT(writer, 0);
    const int reader = platform.open("SHARED.BIN", false);
    ASSERT_GT(reader, 0);
    EXPECT_NE(writer, reader);
    ASSERT_EQ(platform.write_at(writer, 4, bytes_of("tail")).count, 4);
    ASSERT_EQ(platform.write_at(writer, 0, bytes_of("head")).count, 4);
    // What one handle wrote, the other reads at once, at any offset.
    EXPECT_EQ(read_all(platform, reader, 2, 4), "adta");
    EXPECT_EQ(read_all(platform, reader, 6, 10), "il"); // a short count at the end
    EXPECT_EQ(read_all(platform, reader, 100, 4), "");
    // A write past the end leaves zeros between.
    ASSERT_EQ(platform.write_at(writer, 10, bytes_of("Z")).count, 1);
    EXPECT_EQ(read_all(platform, reader, 0, 20), std::string("headtail\0\0Z", 11));
    // A handle opened for reading does not write.
    EXPECT_EQ(platform.write_at(reader, 0, bytes_of("x")).result, Transfer_result::io_failed);
    EXPECT_TRUE(platform.truncate(writer, 3));
    EXPECT_EQ(read_all(platform, reader, 0, 20), "hea");
    EXPECT_TRUE(platform.close(reader));
    EXPECT_TRUE(platform.close(writer));
    EXPECT_FALSE(platform.close(writer));
    std::vector<std::uint8_t> one(1);
    EXPECT_NE(platform.read_at(writer, 0, one).result, Transfer_result::done);
    // Creating an existing file keeps what it holds.
    const int again = platform.create("Shared.bin", false);
    ASSERT_GT(again, 0);
    EXPECT_EQ(read_all(platform, again, 0, 20), "hea");
    EXPECT_TRUE(platform.close(again));
}

TEST_F(Platform_files, FoldersAndReadOnlyFiles) {
    std::filesystem::create_directory("Folder");
    EXPECT_TRUE(platform.exists("FOLDER"));
    EXPECT_EQ(platform.open("folder", false), 0); // a folder is not a file
    // A file created read-only is made and can be read, not written.
    const int handle = platform.create("ro.bin", true);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(platform.write_at(handle, 0, bytes_of("x")).result, Transfer_result::io_failed);
    EXPECT_TRUE(platform.close(handle));
    EXPECT_TRUE(platform.accessible("RO.BIN", false));
#ifdef _WIN32
    EXPECT_FALSE(platform.accessible("RO.BIN", true)); // the read-only attribute
#else
    if (::geteuid() != 0) { // root may write anyway
        EXPECT_FALSE(platform.accessible("RO.BIN", true));
    }
#endif
    EXPECT_FALSE(platform.accessible("missing.bin", false));
#ifdef _WIN32
    // A file another program holds without sharing it can be neither read nor written.
    write_file("held.bin", "x");
    const HANDLE held = ::CreateFileW(L"held.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform.accessible("held.bin", false));
    EXPECT_FALSE(platform.accessible("held.bin", true));
    ::CloseHandle(held);
    EXPECT_TRUE(platform.accessible("held.bin", true));
#endif
}

TEST_F(Platform_files, SameFileWhateverTheSpelling) {
    std::filesystem::create_directory("Sub");
    write_file("Sub/Data.bin", "x");
    write_file("Sub/Other.bin", "x");
    EXPECT_TRUE(platform.same_file("SUB\\DATA.BIN", "sub/data.bin"));
    EXPECT_TRUE(platform.same_file("Sub\\Data.bin", ".\\Sub\\..\\Sub\\Data.bin"));
    EXPECT_FALSE(platform.same_file("Sub\\Data.bin", "Sub\\Other.bin"));
    EXPECT_FALSE(platform.same_file("Sub\\Data.bin", "Sub\\Missing.bin"));
    EXPECT_FALSE(platform.same_file("Sub\\Missing.bin", "Sub\\Missing.bin"));
}

TEST_F(Platform_files, NamesInUtf8RoundTrip) {
    const std::string name = "Gr\xC3\xB6\xC3\x9F"
                             "e \xE2\x82\xAC.def"; // "Größe €.def"
    const int handle = platform.create(name, false);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(platform.write_at(handle, 0, bytes_of("abc")).count, 3);
    EXPECT_TRUE(platform.close(handle));
    // The system sees the name as the characters, not as the bytes of another code page.
    EXPECT_EQ(read_file(name), "abc");
    ASSERT_TRUE(std::filesystem::exists(utf8_path(name)));
    // The directory search gives it back in UTF-8, with wildcards and without.
    Directory_search search;
    Found_file found;
    ASSERT_EQ(platform.find_first("*.DEF", search, found), 0);
    EXPECT_EQ(found.name, name);
    EXPECT_EQ(found.size, 3);
    EXPECT_EQ(platform.find_next(search, found), search_no_more_files);
    ASSERT_EQ(platform.find_first(name, search, found), 0);
    EXPECT_EQ(found.name, name);
    EXPECT_TRUE(platform.exists(name));
    EXPECT_TRUE(platform.same_file(name, ".\\" + name));
    EXPECT_TRUE(platform.remove(name));
    EXPECT_FALSE(std::filesystem::exists(utf8_path(name)));
#ifdef _WIN32
    // Bytes that are no UTF-8 name no file (they are not taken as another code page).
    EXPECT_EQ(platform.create("bad\xFF.bin", false), 0);
    EXPECT_FALSE(platform.exists("bad\xFF.bin"));
#endif
}

TEST_F(Platform_files, FoundFilesCarryTheirDosDateAndTime) {
    write_file("dated.def", "12345");
    // 3 February 2001, 04:05:06 local time.
    std::tm parts{};
    parts.tm_year = 101;
    parts.tm_mon = 1;
    parts.tm_mday = 3;
    parts.tm_hour = 4;
    parts.tm_min = 5;
    parts.tm_sec = 6;
    parts.tm_isdst = -1;
    const std::time_t when = std::mktime(&parts);
    ASSERT_NE(when, -1);
    std::filesystem::last_write_time(
        "dated.def",
        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
    Directory_search search;
    Found_file found;
    ASSERT_EQ(platform.find_first("DATED.DEF", search, found), 0);
    EXPECT_EQ(found.date, (21 << 9) | (2 << 5) | 3);
    EXPECT_EQ(found.time, (4 << 11) | (5 << 5) | 3); // seconds in steps of two
    EXPECT_EQ(found.size, 5);
    EXPECT_EQ(found.attributes & attribute_read_only, 0);
}

// Console writes as the program makes them, and the bytes that reach standard output.
struct Console_case {
    std::vector<std::string> writes;
    std::string posix;   // LF line ends: the CR of a CR LF dropped
    std::string windows; // as written
};

#ifdef _WIN32
class Console_calls final : public Win32_calls {
  public:
    std::vector<std::string> flushed;
    std::int64_t write(void*, const std::uint8_t* from, std::uint32_t count) override {
        flushed.emplace_back(reinterpret_cast<const char*>(from), count);
        return count;
    }
};
#else
class Console_calls final : public Posix_calls {
  public:
    std::vector<std::string> flushed;
    std::int64_t write(int, const std::uint8_t* from, std::size_t count) override {
        flushed.emplace_back(reinterpret_cast<const char*>(from), count);
        return static_cast<std::int64_t>(count);
    }
};
#endif

TEST(Platform_console, LineEndsAndWhenLinesGoOut) {
    const std::vector<Console_case> cases = {
        {{"one\r\n", "two\r\n"}, "one\n|two\n|", "one\r\n|two\r\n|"},
        // A CR at the end of a write waits: it may begin a CR LF.
        {{"a\r", "\nb\r\n"}, "a\nb\n|", "a\r\nb\r\n|"},
        // The progress line's bare CRs stay; a line is held until its end comes.
        {{"   \rprocessing X\r", "done\r\n"},
         "   \rprocessing X\rdone\n|",
         "   \rprocessing X\rdone\r\n|"},
        // A line that ends with LF alone goes out as it is.
        {{"lf only\n", "tail"}, "lf only\n|tail|", "lf only\n|tail|"},
    };
    for (const Console_case& c : cases) {
        SCOPED_TRACE(c.windows);
        Console_calls calls;
        {
#ifdef _WIN32
            System_platform platform(L"ZEBU", calls);
#else
            const char* const arguments[] = {"ZEBU"};
            System_platform platform(1, arguments, calls);
#endif
            for (const std::string& text : c.writes) {
                platform.console_write(bytes_of(text));
            }
        } // the rest goes out when the platform ends
        std::string flushed;
        for (const std::string& piece : calls.flushed) {
            flushed += piece + "|";
        }
#ifdef _WIN32
        EXPECT_EQ(flushed, c.windows);
#else
        EXPECT_EQ(flushed, c.posix);
#endif
    }
}

#ifndef _WIN32
// Standard error: each line goes out at once to its own stream, with the console's line end,
// and a console line still held stays held.
TEST(Platform_console, ErrorLinesGoToStandardErrorAtOnce) {
    class Stream_calls final : public Posix_calls {
      public:
        std::vector<std::pair<int, std::string>> writes;
        std::int64_t write(int fd, const std::uint8_t* from, std::size_t count) override {
            writes.emplace_back(fd, std::string(reinterpret_cast<const char*>(from), count));
            return static_cast<std::int64_t>(count);
        }
    };
    Stream_calls calls;
    {
        const char* const arguments[] = {"ZEBU"};
        System_platform platform(1, arguments, calls);
        platform.console_write(bytes_of("processing X\r"));
        platform.error_write(bytes_of("X.DEF:3: error: t\r\n"));
        ASSERT_EQ(calls.writes.size(), 1U);
        EXPECT_EQ(calls.writes[0],
                  std::make_pair(int{STDERR_FILENO}, std::string("X.DEF:3: error: t\n")));
    }
    ASSERT_EQ(calls.writes.size(), 2U);
    EXPECT_EQ(calls.writes[1], std::make_pair(int{STDOUT_FILENO}, std::string("processing X\r")));
}
#endif

TEST(Command_tail, AfterTheProgramNameOfAWindowsCommandLine) {
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"ZEBU A B", L"A B"},
        {L"ZEBU.EXE   A  \"b c\" /E ", L"A  \"b c\" /E "}, // the tail as typed
        {L"\"C:\\Program Files\\ZEBU.EXE\" \"my file.def\" /so", L"\"my file.def\" /so"},
        {L"\"C:\\a b\\ZEBU\"X", L"X"}, // the quoted name ends at its quote
        {L"ZEBU\t \tX", L"X"},
        {L"\"unclosed name", L""},
        {L"ZEBU", L""},
        {L"ZEBU   ", L""},
        {L"", L""},
    };
    for (const auto& [line, tail] : cases) {
        EXPECT_EQ(command_line_tail(line), tail);
    }
#ifdef _WIN32
    // The platform's tail is that text in UTF-8.
    Win32_calls calls;
    Win32_platform platform(L"\"C:\\a b\\ZEBU.exe\"  \"Gr\u00F6\u00DFe.def\" /e", calls);
    EXPECT_EQ(text_of_bytes(platform.command_tail()), "\"Gr\xC3\xB6\xC3\x9F"
                                                      "e.def\" /e");
#endif
}

} // namespace
