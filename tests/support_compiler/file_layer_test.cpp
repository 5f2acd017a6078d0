// File record, name helpers, the platform's name mapping and directory search, and the
// platform of the build over failing (on POSIX also interrupted) system calls.
#include "driver/file_loop.hpp"
#include "files/file_record.hpp"
#include "files/journal.hpp"
#include "memory_platform.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace zebu;
using namespace zebu_test;

namespace {

class File_layer : public ::testing::Test {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};
    Test_platform platform;
    File_record record{platform};

    void open(const std::string& name, Open_mode mode = Open_mode::read_write) {
        record.mode = mode;
        open_file(record, file_name(name));
    }
    // The buffer after the read, its bytes '.' before it: a short read leaves what lies past
    // the end of the file as it was.
    std::string read(std::int32_t position, int count) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count), '.');
        EXPECT_EQ(read_record(record, position, buffer), record.status);
        return {buffer.begin(), buffer.end()};
    }
    void write(std::int32_t position, const std::string& bytes) {
        EXPECT_EQ(write_record(record, position, text_of(bytes)), record.status);
    }
};

TEST_F(File_layer, OpenCreatesMissingFileAndNeverTruncates) {
    open("new.bin");
    EXPECT_EQ(record.status, File_status::ok);
    EXPECT_TRUE(is_open(record));
    EXPECT_EQ(read_file("new.bin"), "");
    write(0, "ABCDEF");
    close_file(record);
    EXPECT_EQ(record.status, File_status::ok);
    open("new.bin");
    write(0, "xy");
    close_file(record);
    EXPECT_EQ(read_file("new.bin"), "xyCDEF");
}

TEST_F(File_layer, OpenFailures) {
    open("");
    EXPECT_EQ(record.status, File_status::failed);
    EXPECT_EQ(record.handle, 0);
    open("missing/folder/x.bin");
    EXPECT_EQ(record.status, File_status::access_failed);
    write_file("locked.bin", "x");
    std::filesystem::permissions("locked.bin", std::filesystem::perms::owner_read);
    if (::access("locked.bin", W_OK) != 0) { // root may write anyway
        open("locked.bin", Open_mode::read_write);
        EXPECT_EQ(record.status, File_status::access_failed);
    }
    open("locked.bin", Open_mode::read_only);
    EXPECT_EQ(record.status, File_status::ok);
    close_file(record);
    close_file(record); // closing a closed record fails
    EXPECT_EQ(record.status, File_status::close_failed);
}

TEST_F(File_layer, TransfersLeaveTheStreamPositionAndReportShortOnes) {
    write_file("data.bin", "0123456789");
    open("data.bin");
    record.position = 7;
    struct Case {
        std::int32_t position;
        int count;
        const char* bytes;
        File_status status;
    };
    for (const Case& c : {
             Case{2, 3, "234", File_status::ok},
             Case{10, 1, ".", File_status::short_transfer}, // at the end
             Case{9, 4, "9...", File_status::short_transfer},
             Case{0, 0, "", File_status::short_transfer}, // nothing asked
             Case{-1, 1, ".", File_status::access_failed},
         }) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(read(c.position, c.count), c.bytes);
        EXPECT_EQ(record.status, c.status);
    }
    EXPECT_EQ(write_record(record, -1, text_of("x")), File_status::access_failed);
    EXPECT_TRUE(record.write_failed);
    EXPECT_EQ(record.position, 7);
    close_file(record);
    const std::array<std::uint8_t, 1> one{'x'};
    EXPECT_EQ(write_record(record, 0, one), File_status::failed); // no file open
    std::array<std::uint8_t, 1> into{};
    EXPECT_EQ(read_record(record, 0, into), File_status::failed);
}

TEST_F(File_layer, WritesAreVisibleToLaterReadsThroughTheBuffer) {
    write_file("data.bin", "0123456789");
    open("data.bin");
    EXPECT_EQ(read(0, 1), "0"); // fills the record's buffer
    write(3, "abc");
    EXPECT_EQ(read(2, 5), "2abc6");
    write(10, "XY"); // grows the file past the buffered bytes
    EXPECT_EQ(read(8, 4), "89XY");
    EXPECT_EQ(record.status, File_status::ok);
    // Reading byte by byte costs one system call per buffer, not per byte.
    const int reads_before = platform.calls(Fault_call::read);
    for (int i = 0; i < 12; ++i) {
        read(i, 1);
    }
    EXPECT_LE(platform.calls(Fault_call::read) - reads_before, 1);
    // Appending and writing elsewhere keep the buffer: what was appended is read from it, and
    // a write far away leaves the buffered bytes as they were.
    write(12, "Z");
    write(9000, "far");
    const int reads_after_writes = platform.calls(Fault_call::read);
    EXPECT_EQ(read(0, 13), "012abc6789XYZ");
    EXPECT_EQ(platform.calls(Fault_call::read), reads_after_writes);
    EXPECT_EQ(read(9000, 3), "far");
    close_file(record);
    EXPECT_EQ(read_file("data.bin").substr(0, 13), "012abc6789XYZ");
}

TEST_F(File_layer, TruncateCutsTheFileAndTheBufferedBytes) {
    write_file("data.bin", "0123456789");
    open("data.bin");
    EXPECT_EQ(read(0, 1), "0"); // fills the record's buffer
    truncate_file(record, 4);
    EXPECT_EQ(record.status, File_status::ok);
    EXPECT_EQ(read(2, 5), "23...");
    EXPECT_EQ(record.status, File_status::short_transfer);
    EXPECT_FALSE(record.write_failed);
    // A failed cut counts as a failed write.
    platform.inject({Fault_call::write, 1, Fault_mode::once});
    truncate_file(record, 2);
    EXPECT_EQ(record.status, File_status::failed);
    EXPECT_TRUE(record.write_failed);
    close_file(record);
    EXPECT_EQ(read_file("data.bin"), "0123");
}

TEST_F(File_layer, FailedAndShortTransfers) {
    write_file("data.bin", "0123456789");
    open("data.bin");
    platform.inject({Fault_call::read, 1});
    read(0, 2);
    EXPECT_EQ(record.status, File_status::failed);
    EXPECT_EQ(read(0, 2), "01");
    // A write goes to the cache; it fails where it reaches the file, at the write-back.
    write(0, "ab");
    EXPECT_EQ(record.status, File_status::ok);
    platform.inject({Fault_call::write, 1});
    close_file(record);
    EXPECT_EQ(record.status, File_status::failed);
    EXPECT_TRUE(record.write_failed);
    EXPECT_EQ(read_file("data.bin"), "0123456789");
    open("data.bin");
    EXPECT_FALSE(record.write_failed);
    platform.short_writes = true;
    write(0, "ab");
    close_file(record);
    EXPECT_EQ(record.status, File_status::short_transfer);
    EXPECT_TRUE(record.write_failed);
    platform.short_writes = false;
    // A file opened for reading refuses a write at once.
    open("ro.bin", Open_mode::read_only);
    EXPECT_EQ(record.status, File_status::ok);
    write(0, "x");
    EXPECT_EQ(record.status, File_status::failed);
    EXPECT_TRUE(record.write_failed);
    close_file(record);
    EXPECT_EQ(read_file("ro.bin"), "");
}

// The bytes of a file of pages pages, each byte telling its position and the round.
std::string pattern(int pages, int round) {
    std::string bytes(static_cast<std::size_t>(pages) * page_size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251 + static_cast<std::size_t>(round)) % 256);
    }
    return bytes;
}

TEST_F(File_layer, CacheReadsSeeEarlierWritesAcrossPagesAndEvictions) {
    const int pages = cache_page_count + 5;
    const std::string first = pattern(pages, 0);
    const std::string second = pattern(pages, 1);
    open("cache.bin");
    // Pieces of 100 bytes that straddle the page boundaries, written out of order, so that
    // pages are evicted half written and read back.
    for (const int round : {0, 1}) {
        const std::string& bytes = round == 0 ? first : second;
        for (int k = 0; k < 2; ++k) {
            for (std::size_t at = static_cast<std::size_t>(k) * 100; at < bytes.size(); at += 200) {
                write(static_cast<std::int32_t>(at), bytes.substr(at, 100));
                ASSERT_EQ(record.status, File_status::ok);
            }
        }
        if (round == 0) {
            EXPECT_EQ(read(0, static_cast<int>(first.size())), first); // every page, past the cache
        }
    }
    for (int page = 0; page < pages; ++page) {
        const auto at = static_cast<std::size_t>(page) * page_size + page_size - 30;
        // The last piece runs past the end of the file: a short read.
        const std::string expected = (second.substr(at, 60) + std::string(60, '.')).substr(0, 60);
        EXPECT_EQ(read(static_cast<std::int32_t>(at), 60), expected) << page;
    }
    // A read of a cached page needs no system call.
    const int reads = platform.calls(Fault_call::read);
    EXPECT_EQ(read(page_size * (pages - 1) + 5, 40),
              second.substr(page_size * (pages - 1) + 5, 40));
    EXPECT_EQ(platform.calls(Fault_call::read), reads);
    close_file(record);
    EXPECT_TRUE(read_file("cache.bin") == second);
}

TEST_F(File_layer, AdjacentDirtyPagesAreWrittenBackInOneWrite) {
    struct Case {
        std::vector<int> pages; // written, in this order
        int writes;             // system calls at the close
    };
    const std::vector<Case> cases{
        {{0, 1, 2}, 1},
        {{2, 0, 1}, 1},                   // in file order, whatever the order written
        {{0, 1, 5, 6}, 2},                // two runs
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 2}, // gather_page_count pages a write
    };
    ASSERT_EQ(gather_page_count, 8);
    for (const Case& c : cases) {
        std::filesystem::remove("runs.bin");
        open("runs.bin");
        std::string expected;
        for (const int page : c.pages) {
            const std::string bytes(page_size, static_cast<char>('a' + page));
            write(page * page_size, bytes);
            expected.resize(
                std::max(expected.size(), static_cast<std::size_t>(page + 1) * page_size));
            expected.replace(static_cast<std::size_t>(page) * page_size, page_size, bytes);
        }
        const int writes = platform.calls(Fault_call::write);
        close_file(record);
        EXPECT_EQ(platform.calls(Fault_call::write) - writes, c.writes) << c.pages.size();
        EXPECT_TRUE(read_file("runs.bin") == expected);
    }
}

TEST_F(File_layer, WriteBackFailingAtAnEvictionIsReportedOnTheRecord) {
    open("evict.bin");
    const std::string page(page_size, 'p');
    for (int n = 0; n < cache_page_count; ++n) {
        write(n * page_size, page);
    }
    EXPECT_EQ(platform.calls(Fault_call::write), 0); // all of it in the cache
    platform.inject({Fault_call::write, 1});
    write(cache_page_count * page_size, "x"); // evicts the oldest page: its write-back fails
    EXPECT_EQ(record.status, File_status::failed);
    EXPECT_TRUE(record.write_failed);
    // Nothing more is written back: the file keeps what was written before the failure.
    const int writes = platform.calls(Fault_call::write);
    close_file(record);
    EXPECT_EQ(platform.calls(Fault_call::write), writes);
    EXPECT_TRUE(record.write_failed);
    EXPECT_EQ(read_file("evict.bin"), "");
}

TEST_F(File_layer, UpdateAndRebuildChangeTheFileInPlaceWithAJournal) {
    // Written back in place, its original bytes journaled first; the close removes the journal.
    write_file("s.bin", "old contents");
    open("s.bin", Open_mode::update);
    EXPECT_EQ(read(0, 3), "old");
    write(0, "NEW");
    write_back_file(record);
    EXPECT_EQ(read_file("s.bin"), "NEW contents");
    const std::string journal = read_file("s.bin.~zebu-journal");
    ASSERT_EQ(journal.size(), std::size_t{journal_header_size + journal_record_header_size + 12});
    EXPECT_EQ(journal.substr(0, 8), "ZEBU-JNL");
    EXPECT_EQ(journal.substr(24, 8), le32(12) + le32(0)); // the size at the open
    EXPECT_EQ(journal.substr(journal_header_size, 12), le32(0) + le32(0) + le32(12));
    EXPECT_EQ(journal.substr(journal_header_size + journal_record_header_size), "old contents");
    close_file(record);
    EXPECT_EQ(record.status, File_status::ok);
    EXPECT_EQ(read_file("s.bin"), "NEW contents");
    EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
    // An update that writes nothing leaves the file as it is; a rebuild starts empty.
    open("s.bin", Open_mode::update);
    close_file(record);
    EXPECT_EQ(read_file("s.bin"), "NEW contents");
    open("s.bin", Open_mode::rebuild);
    EXPECT_EQ(read(0, 3), "...");
    EXPECT_EQ(record.status, File_status::short_transfer);
    write(0, "x");
    close_file(record);
    EXPECT_EQ(read_file("s.bin"), "x");
    // A rebuild makes a missing file at the open, empty when nothing is written.
    open("fresh.bin", Open_mode::rebuild);
    EXPECT_TRUE(file_present("fresh.bin"));
    close_file(record);
    EXPECT_EQ(read_file("fresh.bin"), "");
    EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
}

// A rebuild keeps the old bytes on disk until its close: none of them is read back, whatever
// the order in which pages are written, evicted and read again.
TEST_F(File_layer, RebuildNeverReadsTheOldBytesBack) {
    write_file("s.bin", std::string(std::size_t{cache_page_count + 4} * page_size, 'o'));
    open("s.bin", Open_mode::rebuild);
    write(10, "a");                              // page 0, partly
    write(3 * page_size + 5, "b");               // pages 1 and 2 lie in the file unwritten
    for (int n = 0; n < cache_page_count; ++n) { // evicts pages 0 and 3
        write((n + 4) * page_size, std::string(page_size, 'n'));
    }
    std::string expected(std::size_t{3} * page_size + 6, '\0');
    expected[10] = 'a';
    expected[3 * page_size + 5] = 'b';
    EXPECT_EQ(read(0, static_cast<int>(expected.size())), expected);
    close_file(record);
    EXPECT_EQ(record.status, File_status::ok);
    const std::string file = read_file("s.bin");
    EXPECT_TRUE(file.substr(0, expected.size()) == expected)
        << "old bytes at " << file.find('o') << " of " << file.size();
    EXPECT_EQ(file.size(), std::size_t{cache_page_count + 4} * page_size);
}

TEST_F(File_layer, FailedWriteRollsTheFileBack) {
    // An update of one page: the journal's header and record, its sync, the write-back, the
    // file's sync. Whichever fails, the close rolls back.
    struct Case {
        const char* what;
        int failing_write;
    };
    for (const Case& c : {Case{"journal header", 1}, Case{"journal record", 2},
                          Case{"journal sync", 3}, Case{"write-back", 4}, Case{"file sync", 5}}) {
        SCOPED_TRACE(c.what);
        write_file("s.bin", "old contents");
        open("s.bin", Open_mode::update);
        write(0, "NEW");
        write(20, "grown");
        platform.inject({Fault_call::write, c.failing_write});
        close_file(record);
        EXPECT_EQ(record.status, File_status::failed);
        EXPECT_TRUE(record.write_failed);
        EXPECT_EQ(read_file("s.bin"), "old contents");
        EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
        // A file that was new is removed again.
        std::filesystem::remove("new.bin");
        open("new.bin", Open_mode::update);
        write(0, "new");
        platform.inject({Fault_call::write, 1});
        close_file(record);
        EXPECT_TRUE(record.write_failed);
        EXPECT_FALSE(file_present("new.bin"));
    }
    // A journal that cannot be created: not opened, nothing left beside the file.
    platform.inject({Fault_call::create, 1});
    open("s.bin", Open_mode::update);
    EXPECT_FALSE(is_open(record));
    EXPECT_EQ(record.status, File_status::access_failed);
    EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
    platform.inject({});
}

TEST_F(File_layer, InPlaceChangeKeepsLinksAndPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links and permission bits are POSIX facilities";
#else
    write_file("real.bin", "real");
    std::filesystem::permissions("real.bin", std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_read);
    std::filesystem::create_symlink("real.bin", "link.bin");
    open("link.bin", Open_mode::update);
    write(4, " and new");
    close_file(record);
    EXPECT_EQ(record.status, File_status::ok);
    EXPECT_TRUE(std::filesystem::is_symlink("link.bin"));
    EXPECT_EQ(read_file("real.bin"), "real and new");
    EXPECT_EQ(std::filesystem::status("real.bin").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // A link to a file that does not exist yet: the new file is made where it points.
    std::filesystem::create_directory("sub");
    std::filesystem::create_symlink("made.bin", "sub/dangling.bin");
    open("sub/dangling.bin", Open_mode::rebuild);
    write(0, "made");
    close_file(record);
    EXPECT_EQ(record.status, File_status::ok);
    EXPECT_TRUE(std::filesystem::is_symlink("sub/dangling.bin"));
    EXPECT_EQ(read_file("sub/made.bin"), "made");
    // A file that may not be written is not changed: opening it for an update fails.
    std::filesystem::permissions("real.bin", std::filesystem::perms::owner_read);
    if (::access("real.bin", W_OK) != 0) { // root may write anyway
        open("real.bin", Open_mode::update);
        EXPECT_EQ(record.status, File_status::access_failed);
        EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
    }
#endif
}

TEST_F(File_layer, NamesAreCaseBlindAndBackslashesAreFolders) {
    std::filesystem::create_directory("Sub");
    write_file("Sub/Menus.def", "abc");
    EXPECT_EQ(file_exists(platform, file_name("SUB\\MENUS.DEF")), 1);
    EXPECT_EQ(file_exists(platform, file_name("sub/other.def")), 0);
    EXPECT_EQ(file_exists(platform, File_name()), 0);
    std::int32_t size = -1;
    file_size(platform, file_name("SUB\\MENUS.DEF"), size);
    EXPECT_EQ(size, 3);
    file_size(platform, file_name("SUB\\NONE.DEF"), size);
    EXPECT_EQ(size, 0);
    open("sub\\MENUS.DEF", Open_mode::read_only);
    EXPECT_EQ(read(0, 3), "abc");
    close_file(record);
    // A new file is created with the name as spelled, in the existing folder.
    open("SUB\\New.MSG");
    close_file(record);
    EXPECT_TRUE(file_present("Sub/New.MSG"));
    EXPECT_TRUE(delete_file(platform, file_name("SUB\\NEW.msg")));
    EXPECT_FALSE(file_present("Sub/New.MSG"));
    EXPECT_FALSE(delete_file(platform, file_name("SUB\\NEW.msg")));
}

// Runs a directory search to its end; the names found, or the error code as "error N".
std::vector<std::string> search_all(Platform& platform, const std::string& pattern) {
    Directory_search search;
    std::vector<std::string> found;
    File_name name = file_name(pattern);
    bool first = true;
    for (int guard = 0; guard < 50; ++guard) {
        const int code = find_file(platform, search, name, first);
        if (code != 0) {
            if (found.empty()) {
                found.push_back("error " + std::to_string(code));
            }
            return found;
        }
        found.emplace_back(name.text());
        first = false;
    }
    return found;
}

TEST_F(File_layer, DirectorySearch) {
    for (const char* name :
         {"b.def", "A.DEF", "c.txt", "d.defx", "noext", "a-very-long-name.def", ".hidden.def"}) {
        write_file(name, "x");
    }
#ifdef _WIN32
    // A file with the hidden attribute is no normal file either.
    write_file("secret.def", "x");
    ASSERT_NE(::SetFileAttributesW(L"secret.def", FILE_ATTRIBUTE_HIDDEN), 0);
#endif
    std::filesystem::create_directory("dir.def");
    std::filesystem::create_directory("folder");
    write_file("folder/z.def", "x");
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        // Not d.defx, whatever short name the file system keeps for it.
        {"*.DEF", {"a-very-long-name.def", "A.DEF", "b.def"}},
        {"?.def", {"A.DEF", "b.def"}},
        {"*.*", {"a-very-long-name.def", "A.DEF", "b.def", "c.txt", "d.defx", "noext"}},
        {"*.X", {"error 18"}},
        {"NOPE\\*.DEF", {"error 3"}},
        {"FOLDER\\*.DEF", {"z.def"}},
        {"missing.def", {"error 2"}},
        {"B.DEF", {"b.def"}},
    };
    for (const auto& [pattern, expected] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(search_all(platform, pattern), expected);
    }
    Directory_search search;
    // The platform's search also gives the size and the DOS date.
    Found_file found;
    ASSERT_EQ(platform.find_first("A.DEF", search, found), 0);
    EXPECT_EQ(found.size, 1);
    EXPECT_NE(found.date, 0);
}

// A found name longer than any name is refused, not cut, and the search goes on.
TEST(Names, FoundNameLongerThanANameIsRefused) {
    Memory_platform memory;
    memory.files[std::string(File_name::capacity, 'L') + ".DEF"] = {};
    memory.files["M.DEF"] = {'x'};
    Directory_search search;
    File_name name = file_name("*.DEF");
    EXPECT_EQ(find_file(memory, search, name, true), search_name_too_long);
    EXPECT_EQ(name.text(), "*.DEF");
    ASSERT_EQ(find_file(memory, search, name, false), 0);
    EXPECT_EQ(name.text(), "M.DEF");
    EXPECT_EQ(find_file(memory, search, name, false), search_no_more_files);
}

TEST(Patterns, MatchCaseBlindWithDosPointRule) {
    EXPECT_TRUE(matches_pattern("*.DEF", "menus.def"));
    EXPECT_TRUE(matches_pattern("*.*", "noext"));
    EXPECT_TRUE(matches_pattern("A*.*", "abc"));
    EXPECT_FALSE(matches_pattern("B*.*", "abc"));
    EXPECT_TRUE(matches_pattern("M?NU*", "MENUS.DEF"));
    EXPECT_FALSE(matches_pattern("?.DEF", "AB.DEF"));
    EXPECT_TRUE(matches_pattern("*A*B", "xxAyyAzzB"));
}

TEST(Command_tail, ArgumentsAreJoinedAndQuotedWhole) {
    const auto tail = [](std::vector<std::string> arguments) {
        const std::vector<std::uint8_t> bytes = join_command_tail(arguments);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(tail({"A", "/E"}), "A /E");
    EXPECT_EQ(tail({"my file.def", "b,c", "t\tx"}), "\"my file.def\" \"b,c\" \"t\tx\"");
    EXPECT_EQ(tail({"say \"hi\""}), "'say \"hi\"'");
    EXPECT_EQ(tail({"", "A", "  "}), "A");
    const std::string long_name(200, 'N');
    EXPECT_EQ(tail({long_name, "B"}).size(), 202u); // never cut at 127
}

TEST(Names, AddDefaultExtension) {
    struct Case {
        std::string name;
        std::string extension;
        bool force;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"FOO", "DEF", false, "FOO.DEF"},
        {"FOO.TXT", "DEF", false, "FOO.TXT"},
        {"DIR.X\\FOO", "DEF", false, "DIR.X\\FOO.DEF"},
        {"FOO.", "DEF", false, "FOO."},
        {"FOO.TXT", "DEF", true, "FOO.DEF"},
        {"FOO\x01", "DEF", false, "FOO.DEF"},
        {"dir.x/foo", "DEF", false, "dir.x/foo.DEF"},
        {"FOO.TXT  ", "DEF", false, "FOO.TXT"}, // trimmed
        // The extension is copied up to a blank or 3 characters.
        {"A", "M N", false, "A.M"},
        {"A", "LONG", false, "A.LON"},
        // A name of one control character is emptied; an empty one stays empty.
        {"\x07", "DEF", false, ""},
        {"", "DEF", false, ""},
    };
    for (const Case& c : cases) {
        File_name name = file_name(c.name);
        ASSERT_TRUE(add_default_extension(name, text_of(c.extension), c.force)) << c.name;
        EXPECT_EQ(name.text(), c.expected) << c.name;
    }
    // A result longer than a name: refused, unchanged; one that just fits is taken.
    const std::string longest(File_name::capacity - 4, 'N');
    File_name name = file_name(longest + "X");
    EXPECT_FALSE(add_default_extension(name, text_of("DEF"), false));
    EXPECT_EQ(name.text(), longest + "X");
    name = file_name(longest);
    ASSERT_TRUE(add_default_extension(name, text_of("DEF"), false));
    EXPECT_EQ(name.length(), File_name::capacity);
}

TEST(Names, TrimName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"FOO  ", "FOO"},
        {"FOO", "FOO"},
        {" \t ", ""},
        {"", ""},
        {"FOO\r\n", "FOO"},
        {std::string("A\0B ", 4), "A"}, // a name ends at a NUL
        {std::string("AB \0", 4), "AB "},
    };
    for (const auto& [typed, expected] : cases) {
        File_name name = file_name(typed);
        trim_name(name);
        EXPECT_EQ(name.text(), expected) << typed;
    }
}

TEST(Names, HoldTheirLengthAndCopyOnlyTheirBytes) {
    File_name name;
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(name.assign(text_of("SUB\\MENUS.DEF")));
    const File_name copy = name;
    EXPECT_EQ(copy.text(), "SUB\\MENUS.DEF");
    EXPECT_EQ(copy.length(), 13);
    name.cut(3);
    EXPECT_EQ(name.text(), "SUB");
    EXPECT_TRUE(name.append(text_of("/X")));
    EXPECT_EQ(name.text(), "SUB/X");
    // Longer than a name: refused, the name unchanged.
    EXPECT_FALSE(name.assign(text_of(std::string(File_name::capacity + 1, 'N'))));
    EXPECT_FALSE(name.append(text_of(std::string(File_name::capacity, 'N'))));
    EXPECT_EQ(name.text(), "SUB/X");
    EXPECT_TRUE(name.assign(text_of(std::string(File_name::capacity, 'N'))));
    EXPECT_TRUE(same_file_name(file_name("sub\\Menus.def"), file_name("SUB\\MENUS.DEF")));
    EXPECT_FALSE(same_file_name(file_name("SUB\\MENUS.DE"), file_name("SUB\\MENUS.DEF")));
}

} // namespace

namespace {

#ifdef _WIN32

// Calls that run out of disk after a number of written bytes and record the console instead
// of writing it.
class Flaky_calls final : public Win32_calls {
  public:
    std::int64_t disk_room = -1; // bytes that still fit; -1: no limit
    std::string console;
    int console_writes = 0;

    std::int64_t write_at(void* file, const std::uint8_t* from, std::uint32_t count,
                          std::int64_t offset) override {
        if (disk_room >= 0) {
            count = static_cast<std::uint32_t>(std::min<std::int64_t>(count, disk_room));
            if (count == 0) {
                ::SetLastError(ERROR_DISK_FULL);
                return -1;
            }
            disk_room -= count;
        }
        return Win32_calls::write_at(file, from, count, offset);
    }
    std::int64_t write(void*, const std::uint8_t* from, std::uint32_t count) override {
        console.append(reinterpret_cast<const char*>(from), count);
        ++console_writes;
        return count;
    }
};

std::string run_over(Flaky_calls& calls) {
    {
        Win32_platform platform(L"ZEBU X", calls);
        run_compiler(platform);
    }
    return calls.console;
}

#else

// System calls that are interrupted before they run, run out of disk after a number of
// written bytes, and record the console instead of writing it.
class Flaky_calls final : public Posix_calls {
  public:
    bool interrupt = false;      // every other call fails with EINTR first
    std::int64_t disk_room = -1; // bytes that still fit; -1: no limit
    std::string console;
    int console_writes = 0;
    int interrupted = 0;

    std::int64_t pread(int fd, std::uint8_t* into, std::size_t count,
                       std::int64_t offset) override {
        if (interrupted_now()) {
            return -1;
        }
        return Posix_calls::pread(fd, into, count, offset);
    }
    std::int64_t pwrite(int fd, const std::uint8_t* from, std::size_t count,
                        std::int64_t offset) override {
        if (interrupted_now()) {
            return -1;
        }
        if (disk_room >= 0) {
            count = std::min<std::size_t>(count, static_cast<std::size_t>(disk_room));
            if (count == 0) {
                errno = ENOSPC;
                return -1;
            }
            disk_room -= static_cast<std::int64_t>(count);
        }
        return Posix_calls::pwrite(fd, from, count, offset);
    }
    std::int64_t write(int, const std::uint8_t* from, std::size_t count) override {
        if (interrupted_now()) {
            return -1;
        }
        console.append(reinterpret_cast<const char*>(from), count);
        ++console_writes;
        return static_cast<std::int64_t>(count);
    }

  private:
    bool flip_ = false;
    bool interrupted_now() {
        flip_ = !flip_;
        if (!interrupt || !flip_) {
            return false;
        }
        ++interrupted;
        errno = EINTR;
        return true;
    }
};

std::string run_over(Flaky_calls& calls) {
    const char* const arguments[] = {"ZEBU", "X"};
    {
        Posix_platform platform(2, arguments, calls);
        run_compiler(platform);
    }
    return crlf(calls.console); // the console's LF line ends as the texts here write them
}

#endif

class System_calls : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string lines;
        for (int n = 1; n <= 30; ++n) {
            lines += "MSG " + std::to_string(n) + " 'message " + std::to_string(n) + "'\n";
        }
        write_file("X.DEF", crlf("BEGIN MSG\nFILE NEW F\n" + lines + "END MSG\nEND\n"));
        Flaky_calls plain;
        plain_console = run_over(plain);
        plain_file = read_file("F.MSG");
        ASSERT_NE(plain_console.find(summary("no")), std::string::npos);
        // Each line goes out when it is complete (the banner's four, the summary's three).
        EXPECT_GE(plain.console_writes, 7);
    }

    Temp_dir dir;
    In_folder inside{dir.path()};
    std::string plain_console;
    std::string plain_file;
};

} // namespace

TEST_F(System_calls, AFullDiskFailsTheWrite) {
    Flaky_calls full;
    full.disk_room = 300;
    const std::string console = run_over(full);
    EXPECT_NE(console.find("\r\nerror writing file F.MSG\r\n"), std::string::npos) << console;
    EXPECT_NE(console.find(summary("  1")), std::string::npos);
    EXPECT_EQ(read_file("F.MSG"), plain_file);
    EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
}

TEST_F(System_calls, InterruptedCallsAreRepeated) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows calls are not interrupted by signals (no EINTR)";
#else
    Flaky_calls interrupted;
    interrupted.interrupt = true;
    EXPECT_EQ(run_over(interrupted), plain_console);
    EXPECT_EQ(read_file("F.MSG"), plain_file);
    // Every other call is interrupted: the console's lines and the message file's few writes.
    EXPECT_GE(interrupted.interrupted, 5);
#endif
}
