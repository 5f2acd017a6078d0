// The page cache alone, over the in-memory platform: which lookups read the file, which page
// an eviction takes and writes back, how dirty pages are gathered into writes, what a failed
// write-back leaves, a cut, and the zeros past the end of the file.
#include "files/page_cache.hpp"
#include "memory_platform.hpp"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zebu;
using namespace zebu_test;

namespace {

using Call = Memory_platform::Call;

constexpr std::int64_t page = page_size;

// A byte that tells its position.
std::uint8_t byte_at(std::int64_t at) {
    return static_cast<std::uint8_t>((at * 7 + at / 251) % 256);
}

class Page_cache_test : public ::testing::Test {
  protected:
    Memory_platform platform;
    Cached_file file{platform};

    // The file F of size bytes (each telling its position), open on the cached file.
    void make_file(std::int64_t size) {
        std::vector<std::uint8_t>& bytes = platform.files["F"];
        bytes.resize(static_cast<std::size_t>(size));
        for (std::int64_t at = 0; at < size; ++at) {
            bytes[static_cast<std::size_t>(at)] = byte_at(at);
        }
        file.handle = platform.open("F", true);
        file.size = size;
    }
    // The page of number n, taken fresh (not read) and filled with a byte, dirty.
    void write_page(std::int64_t n, std::uint8_t fill) {
        const int slot = cached_page(file, n * page, true);
        ASSERT_GE(slot, 0);
        std::fill_n(page_bytes(*file.cache, slot), page_size, fill);
        file.cache->pages[static_cast<std::size_t>(slot)].dirty = true;
        file.size = std::max(file.size, (n + 1) * page);
    }
    bool cached(std::int64_t n) const { return find_page(*file.cache, n * page) >= 0; }
    const std::vector<std::uint8_t>& on_disk() { return platform.files["F"]; }
};

TEST_F(Page_cache_test, LookupsReadAPageOnceAndEvictTheLeastRecentlyUsed) {
    make_file(20 * page);
    struct Step {
        std::int64_t page; // looked up
        bool reads;        // a read of the file was needed
    };
    // 16 pages fill the cache; touching page 0 again makes page 1 the least recently used.
    std::vector<Step> steps;
    for (std::int64_t n = 0; n < cache_page_count; ++n) {
        steps.push_back({n, true});
    }
    steps.insert(steps.end(), {{0, false},
                               {15, false},
                               {16, true},
                               {0, false},
                               {1, true},
                               {2, true},
                               {17, true},
                               {3, true}});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << ", page " << step.page);
        const std::size_t reads = platform.reads.size();
        const int slot = cached_page(file, step.page * page, false);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(platform.reads.size() - reads, step.reads ? 1U : 0U);
        if (step.reads) {
            EXPECT_EQ(platform.reads.back(), (Call{step.page * page, page}));
        }
        const std::uint8_t* bytes = page_bytes(*file.cache, slot);
        EXPECT_EQ(bytes[0], byte_at(step.page * page));
        EXPECT_EQ(bytes[page_size - 1], byte_at(step.page * page + page - 1));
    }
    EXPECT_TRUE(platform.writes.empty()); // nothing dirty, nothing written back
    // Cached now: the 16 used most recently.
    for (const std::int64_t n : {0, 1, 2, 3, 16, 17}) {
        EXPECT_TRUE(cached(n)) << n;
    }
    for (const std::int64_t n : {4, 5}) {
        EXPECT_FALSE(cached(n)) << n;
    }
}

TEST_F(Page_cache_test, AnEvictedDirtyPageIsWrittenBackWithItsDirtyNeighbours) {
    make_file(0);
    for (std::int64_t n = 0; n < cache_page_count; ++n) {
        write_page(n, static_cast<std::uint8_t>('a' + n));
    }
    EXPECT_TRUE(platform.writes.empty());
    // Page 0 is the least recently used: it goes out with the seven dirty pages after it.
    const int slot = cached_page(file, 20 * page, false);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(platform.writes, (std::vector<Call>{{0, gather_page_count * page}}));
    EXPECT_FALSE(cached(0));
    EXPECT_TRUE(cached(1)); // written back, still cached and now clean
    EXPECT_FALSE(file.cache->pages[static_cast<std::size_t>(find_page(*file.cache, page))].dirty);
    ASSERT_EQ(on_disk().size(), static_cast<std::size_t>(gather_page_count * page));
    for (std::int64_t n = 0; n < gather_page_count; ++n) {
        EXPECT_EQ(on_disk()[static_cast<std::size_t>(n * page)], 'a' + n) << n;
    }
    // The page past the end was not read: zeros.
    EXPECT_EQ(std::count(page_bytes(*file.cache, slot), page_bytes(*file.cache, slot) + page, 0),
              page);
}

TEST_F(Page_cache_test, WriteBackGathersAdjacentDirtyPagesInFileOrder) {
    struct Case {
        std::vector<std::int64_t> pages; // made dirty, in this order
        std::int64_t size;               // of the file then (-1: the pages' end)
        std::vector<Call> writes;        // at the write-back of all
    };
    const std::vector<Case> cases{
        {{0, 1, 2}, -1, {{0, 3 * page}}},
        {{2, 0, 1}, -1, {{0, 3 * page}}}, // in file order, whatever the order made dirty
        {{0, 1, 5, 6}, -1, {{0, 2 * page}, {5 * page, 2 * page}}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, -1, {{0, 8 * page}, {8 * page, page}}},
        {{3}, -1, {{3 * page, page}}},
        // Only the bytes inside the file are written.
        {{0, 1}, page + 100, {{0, page + 100}}},
        {{2}, 2 * page + 1, {{2 * page, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pages.size() << " pages, size " << c.size);
        platform = Memory_platform{};
        file = Cached_file{platform};
        make_file(0);
        for (const std::int64_t n : c.pages) {
            write_page(n, static_cast<std::uint8_t>('a' + n));
        }
        if (c.size >= 0) {
            file.size = c.size;
        }
        write_back_all(file);
        EXPECT_EQ(platform.writes, c.writes);
        EXPECT_FALSE(file.write_failed);
        write_back_all(file); // all clean now
        EXPECT_EQ(platform.writes.size(), c.writes.size());
    }
}

TEST_F(Page_cache_test, AFailedWriteBackMarksTheFileAndStopsAllLaterOnes) {
    make_file(4 * page);
    const std::vector<std::uint8_t> before = on_disk();
    for (std::int64_t n = 0; n < cache_page_count - 1; ++n) {
        write_page(n, 'x');
    }
    write_page(30, 'y'); // the cache is full now
    platform.failing_writes = 1;
    const int slot = cached_page(file, 40 * page, false); // evicts page 0 and its run
    EXPECT_GE(slot, 0);                                   // the new page is there all the same
    EXPECT_EQ(platform.writes.size(), 1U);
    EXPECT_TRUE(file.write_failed);
    EXPECT_EQ(file.status, File_status::failed);
    // Nothing more is written back; the dirty pages are dropped.
    write_back_all(file);
    EXPECT_EQ(platform.writes.size(), 1U);
    for (const Cached_page& p : file.cache->pages) {
        EXPECT_FALSE(p.dirty);
    }
    EXPECT_EQ(on_disk(), before);
}

TEST_F(Page_cache_test, ACutDropsThePagesPastTheEndAndZerosTheTail) {
    make_file(3 * page);
    for (std::int64_t n = 0; n < 3; ++n) {
        ASSERT_GE(cached_page(file, n * page, false), 0);
    }
    const std::int64_t cut = page + 100;
    cut_pages(file, cut);
    EXPECT_EQ(file.size, cut);
    EXPECT_FALSE(file.cut); // a shorter file is the file record's to cut on disk
    EXPECT_FALSE(cached(2));
    ASSERT_TRUE(cached(1));
    const std::uint8_t* tail = page_bytes(*file.cache, find_page(*file.cache, page));
    EXPECT_EQ(tail[99], byte_at(page + 99));
    EXPECT_EQ(std::count(tail + 100, tail + page, 0), page - 100);
    // A page past the new end is not read: zeros.
    const std::size_t reads = platform.reads.size();
    const int slot = cached_page(file, 2 * page, false);
    EXPECT_EQ(platform.reads.size(), reads);
    EXPECT_EQ(std::count(page_bytes(*file.cache, slot), page_bytes(*file.cache, slot) + page, 0),
              page);
    // A longer size is given to the file at the write-back.
    platform.files["F"].resize(static_cast<std::size_t>(cut));
    cut_pages(file, 5 * page);
    EXPECT_TRUE(file.cut);
    write_back_all(file);
    EXPECT_FALSE(file.cut);
    EXPECT_EQ(on_disk().size(), static_cast<std::size_t>(5 * page));
    EXPECT_TRUE(platform.writes.empty());
}

TEST_F(Page_cache_test, BytesPastTheEndOfTheFileReadAsZeros) {
    struct Case {
        std::int64_t size;  // of the file
        std::int64_t start; // of the page looked up
        Call read;          // asked of the platform ({0, 0}: none)
    };
    for (const Case& c : {Case{100, 0, {0, 100}}, Case{page + 1, page, {page, 1}},
                          Case{100, page, {0, 0}}, Case{0, 0, {0, 0}}}) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << ", page at " << c.start);
        platform = Memory_platform{};
        file = Cached_file{platform};
        make_file(c.size);
        const int slot = cached_page(file, c.start, false);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(platform.reads,
                  c.read.count == 0 ? std::vector<Call>{} : std::vector<Call>{c.read});
        const std::uint8_t* bytes = page_bytes(*file.cache, slot);
        const std::int64_t in_file = std::clamp<std::int64_t>(c.size - c.start, 0, page);
        for (std::int64_t i = 0; i < page; ++i) {
            const std::uint8_t expected = i < in_file ? byte_at(c.start + i) : 0;
            ASSERT_EQ(bytes[i], expected) << i;
        }
        // A cached read of bytes past the end is refused; inside the file it is served.
        std::array<std::uint8_t, 1> one{};
        EXPECT_FALSE(read_cached(file, c.size, one));
        if (in_file > 0) {
            EXPECT_TRUE(read_cached(file, c.start + in_file - 1, one));
            EXPECT_EQ(one[0], byte_at(c.start + in_file - 1));
        }
    }
}

TEST_F(Page_cache_test, AFailedReadLeavesNoPage) {
    make_file(page);
    platform = Memory_platform{}; // the handle names no open file now: the read fails
    EXPECT_EQ(cached_page(file, 0, false), -1);
    EXPECT_EQ(file.status, File_status::access_failed);
    EXPECT_FALSE(cached(0));
}

} // namespace
