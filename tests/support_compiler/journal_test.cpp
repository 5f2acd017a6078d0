// The rollback journal over the in-memory platform: what it costs in calls, what a journal
// left by a stopped run does at the next open, and the notices of the open.
#include "files/file_record.hpp"
#include "files/journal.hpp"
#include "memory_platform.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace zebu;
using namespace zebu_test;

namespace {

struct Recorded_notices final : File_notices {
    std::vector<std::pair<File_notice, std::string>> seen;
    void notice(File_notice what, std::string_view name) override {
        seen.emplace_back(what, std::string(name));
    }
};

class Journal : public ::testing::Test {
  protected:
    Memory_platform platform;
    File_record record{platform};
    Recorded_notices notices;

    void open(Open_mode mode) {
        record.mode = mode;
        record.notices = &notices;
        open_file(record, zebu_test::file_name("s.bin"));
    }
    void write(std::int64_t position, const std::string& bytes) {
        write_record(record, position, text_of(bytes));
    }
    std::string file() const {
        const auto& bytes = platform.files.at("s.bin");
        return {bytes.begin(), bytes.end()};
    }
    long syncs_of(const std::string& name) const {
        return std::count(platform.syncs.begin(), platform.syncs.end(), name);
    }
};

constexpr int pages = cache_page_count + 4;

// Every page of a file larger than the cache is changed: each page is journaled once, and the
// journal is synced once a batch of write-backs (the first eviction journals every dirty page).
TEST_F(Journal, EachPageJournaledOnceAndOneSyncABatch) {
    const std::string old(std::size_t{pages} * page_size, 'o');
    platform.files["s.bin"].assign(old.begin(), old.end());
    open(Open_mode::update);
    for (int n = 0; n < pages; ++n) {
        write(std::int64_t{n} * page_size, "new");
    }
    close_file(record);
    EXPECT_EQ(record.status, File_status::ok);
    EXPECT_EQ(platform.files.count("s.bin.~zebu-journal"), 0U);
    // One sync at the first eviction, one at each of the 4 evictions of a page dirtied after it,
    // one at the close (the pages dirtied since), and the file's own at the commit.
    EXPECT_LE(syncs_of("s.bin.~zebu-journal"), 1 + 4 + 1);
    EXPECT_EQ(syncs_of("s.bin"), 1);
    std::string expected = old;
    for (int n = 0; n < pages; ++n) {
        expected.replace(std::size_t(n) * page_size, 3, "new");
    }
    EXPECT_EQ(file(), expected);
    // One journal write a page: the journal's size at a write-back tells.
    open(Open_mode::update);
    for (int n = 0; n < pages; ++n) {
        write(std::int64_t{n} * page_size, "NEW");
    }
    write_back_file(record);
    EXPECT_EQ(platform.files.at("s.bin.~zebu-journal").size(),
              std::size_t{journal_header_size} +
                  std::size_t{pages} * (journal_record_header_size + page_size));
    close_file(record);
}

// A journal left by a stopped run is rolled back at the next open (with the notice), even one
// whose last record was cut short; a journal of another file is left alone, and so is the file.
TEST_F(Journal, LeftJournalIsRolledBackAtTheNextOpen) {
    platform.files["s.bin"].assign(3 * page_size, 'o');
    open(Open_mode::update);
    write(0, "changed");
    write(2 * page_size, "changed too");
    write(3 * page_size, "grown");
    write_back_file(record); // as a run killed now leaves it
    const std::vector<std::uint8_t> journal = platform.files.at("s.bin.~zebu-journal");
    const std::vector<std::uint8_t> changed = platform.files.at("s.bin");
    const std::vector<std::uint8_t> original(3 * page_size, 'o');
    record = File_record{platform};
    struct Case {
        const char* what;
        std::size_t journal_bytes; // the left journal's first bytes
        bool rolled_back;
    };
    const std::size_t one_record = journal_header_size + journal_record_header_size + page_size;
    for (const Case& c :
         {Case{"whole", journal.size(), true},
          Case{"second record cut short", journal.size() - 1, true}, Case{"empty", 0, false}}) {
        SCOPED_TRACE(c.what);
        // An empty journal: the run stopped before it wrote its header, so before any change.
        platform.files["s.bin"] = c.journal_bytes == 0 ? original : changed;
        platform.files["s.bin.~zebu-journal"].assign(journal.begin(),
                                                     journal.begin() + c.journal_bytes);
        notices.seen.clear();
        open(Open_mode::update);
        ASSERT_TRUE(is_open(record));
        close_file(record);
        // A record cut short is not applied (in a real run its page was never written).
        std::vector<std::uint8_t> expected = original;
        if (c.journal_bytes != journal.size() && c.journal_bytes != 0) {
            std::copy(changed.begin() + 2 * page_size, changed.begin() + 3 * page_size,
                      expected.begin() + 2 * page_size);
        }
        EXPECT_TRUE(platform.files.at("s.bin") == expected);
        EXPECT_EQ(platform.files.count("s.bin.~zebu-journal"), 0U);
        EXPECT_EQ(notices.seen.size(), c.rolled_back ? 1U : 0U);
        if (c.rolled_back) {
            EXPECT_EQ(notices.seen[0],
                      std::make_pair(File_notice::rolled_back, std::string("s.bin")));
        }
    }
    ASSERT_GT(journal.size(), one_record);
    // Another file's journal (its identity differs): left alone, the file not opened.
    std::vector<std::uint8_t> foreign = journal;
    foreign[8] ^= 1;
    platform.files["s.bin.~zebu-journal"] = foreign;
    platform.files["s.bin"] = changed;
    notices.seen.clear();
    open(Open_mode::update);
    EXPECT_FALSE(is_open(record));
    EXPECT_TRUE(platform.files.at("s.bin") == changed);
    EXPECT_TRUE(platform.files.at("s.bin.~zebu-journal") == foreign);
    EXPECT_EQ(notices.seen, (std::vector<std::pair<File_notice, std::string>>{
                                {File_notice::foreign_journal, "s.bin.~zebu-journal"}}));
}

// s.bin's identity on the memory platform: the first name asked for.
constexpr File_identity s_bin{1, 1};

// Journals that a stopped run cannot have left, or that only some of whose records count: a
// damaged one is left alone with the file (nothing written, no byte past the file's end added)
// and the open fails saying so; the records up to the first bad one are played back.
TEST_F(Journal, DamagedJournalsAreLeftAloneAndBadRecordsEndThePlayback) {
    const std::string file_bytes(100, 'n');
    struct Case {
        const char* what;
        std::vector<std::uint8_t> journal;
        std::string after; // the file after the open; as it was when the journal is refused
        bool refused;
    };
    std::vector<std::uint8_t> bad_header = planted_journal(s_bin, 100, false, {{0, "o"}});
    bad_header[30] ^= 1;
    const std::vector<Case> cases{
        {"original size past the end, no record of those bytes",
         planted_journal(s_bin, 20000, false, {}), file_bytes, true},
        {"original size past the end, a gap in its records",
         planted_journal(s_bin, 300, false,
                         {{0, std::string(100, 'o')}, {200, std::string(100, 'o')}}),
         file_bytes, true},
        {"a new file with an original size", planted_journal(s_bin, 100, true, {}), file_bytes,
         true},
        {"a header that fails its checksum", bad_header, file_bytes, true},
        {"a cut file whose records give back every byte past its end",
         planted_journal(s_bin, 250, false,
                         {{0, std::string(150, 'o')}, {150, std::string(100, 'p')}}),
         std::string(150, 'o') + std::string(100, 'p'), false},
        {"zero-byte records", planted_journal(s_bin, 100, false, {{0, ""}, {100, ""}, {10, "ab"}}),
         std::string(10, 'n') + "ab" + std::string(88, 'n'), false},
        {"a record past the original size ends the playback",
         planted_journal(s_bin, 100, false, {{0, "a"}, {99, "bc"}, {2, "d"}}),
         "a" + file_bytes.substr(1), false},
        {"a record cut short ends the playback",
         [] {
             std::vector<std::uint8_t> journal =
                 planted_journal(s_bin, 100, false, {{0, "ab"}, {5, "cd"}});
             journal.pop_back();
             return journal;
         }(),
         "ab" + file_bytes.substr(2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record = File_record{platform};
        platform.files["s.bin"].assign(file_bytes.begin(), file_bytes.end());
        platform.files["s.bin.~zebu-journal"] = c.journal;
        notices.seen.clear();
        open(Open_mode::update);
        EXPECT_EQ(is_open(record), !c.refused);
        if (is_open(record)) {
            close_file(record);
        }
        EXPECT_EQ(file(), c.after);
        if (c.refused) {
            EXPECT_TRUE(platform.files.at("s.bin.~zebu-journal") == c.journal);
            const File_notice told = std::string(c.what).starts_with("a header")
                                         ? File_notice::foreign_journal
                                         : File_notice::damaged_journal;
            EXPECT_EQ(notices.seen, (std::vector<std::pair<File_notice, std::string>>{
                                        {told, "s.bin.~zebu-journal"}}));
        } else {
            EXPECT_EQ(platform.files.count("s.bin.~zebu-journal"), 0U);
            EXPECT_EQ(notices.seen, (std::vector<std::pair<File_notice, std::string>>{
                                        {File_notice::rolled_back, "s.bin"}}));
        }
    }
}

// A lock held by another run: the open says once that it waits, then goes on. A failing sync
// of the journal is a failed write that rolls the file back.
TEST_F(Journal, WaitNoticeAndFailingSync) {
    platform.files["s.bin"].assign(10, 'o');
    platform.busy_locks = 1;
    open(Open_mode::update);
    ASSERT_TRUE(is_open(record));
    EXPECT_EQ(notices.seen,
              (std::vector<std::pair<File_notice, std::string>>{{File_notice::waiting, "s.bin"}}));
    write(0, "x");
    platform.failing_syncs = 1;
    close_file(record);
    EXPECT_TRUE(record.write_failed);
    EXPECT_EQ(file(), std::string(10, 'o'));
    EXPECT_EQ(platform.files.count("s.bin.~zebu-journal"), 0U);
}

} // namespace
