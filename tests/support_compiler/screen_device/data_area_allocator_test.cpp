// The data-area allocator over a file in memory: best fit, exact fit, the split thresholds,
// lost remainders, release at the head, the 32767 rule, small blocks never freed, and damaged
// free lists.
#include "memory_platform.hpp"
#include "screen_device/data_area_allocator.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zebu;
using namespace zebu_test;

namespace {

constexpr std::int32_t area_start = 12; // the test file's header holds the three fields

class Test_area final : public Data_area_owner {
  public:
    explicit Test_area(Data_area_variant variant) : variant_(variant), file_(platform) {
        file_.mode = Open_mode::read_write;
        open_file(file_, file_name("AREA"));
        fields_.area_offset = area_start;
        write_data_area_header();
    }
    ~Test_area() override { close_file(file_); }

    Data_area_variant data_area_variant() const override { return variant_; }
    File_record& data_area_file() override { return file_; }
    Data_area_fields& data_area_fields() override { return fields_; }
    bool write_data_area_header() override {
        std::array<std::uint8_t, 12> bytes{};
        put_i32(bytes, 0, fields_.area_offset);
        put_i32(bytes, 4, fields_.used_size);
        put_i32(bytes, 8, fields_.free_head);
        ++header_writes;
        return write_record(file_, 0, bytes) == File_status::ok;
    }

    // Allocates a block and writes its prefix (the payload length) and payload.
    std::int32_t allocate(std::int32_t request) {
        std::int32_t offset = -2;
        EXPECT_EQ(allocate_block(*this, request, offset), Data_area_result::done);
        put_prefix(offset, request - length_prefix_size(variant_));
        return offset;
    }
    void release(std::int32_t offset) {
        EXPECT_EQ(release_block(*this, offset), Data_area_result::done);
    }
    void put_prefix(std::int32_t offset, std::int32_t length) {
        std::array<std::uint8_t, 4> bytes{};
        put_i32(bytes, 0, length);
        write_record(file_, area_start + offset,
                     Bytes(bytes).first(static_cast<std::size_t>(length_prefix_size(variant_))));
    }
    // The free list read from the file, as "offset:size" from the head.
    // The file's bytes, with what the record's cache holds.
    const std::vector<std::uint8_t>& file_bytes() {
        write_back_file(file_);
        return platform.files["AREA"];
    }
    std::vector<std::string> free_list() {
        const std::vector<std::uint8_t>& bytes = file_bytes();
        std::vector<std::string> nodes;
        std::int32_t at = get_i32(bytes, 8);
        EXPECT_EQ(at, fields_.free_head); // the header on the file is current
        const bool wide = variant_ == Data_area_variant::wide;
        for (int guard = 0; at != -1 && guard < 20; ++guard) {
            const std::size_t position = static_cast<std::size_t>(area_start + at);
            const int size = wide ? get_i32(bytes, position) : get_i16(bytes, position);
            nodes.push_back(std::to_string(at) + ":" + std::to_string(size));
            at = get_i32(bytes, position + (wide ? 4 : 2));
        }
        return nodes;
    }
    std::int32_t used_on_file() { return get_i32(file_bytes(), 4); }

    Memory_platform platform;
    int header_writes = 0;

  private:
    Data_area_variant variant_;
    File_record file_;
    Data_area_fields fields_;
};

using Nodes = std::vector<std::string>;

TEST(Data_area_allocator, EmptyListAllocatesAtTheEnd) {
    for (const Data_area_variant variant : {Data_area_variant::wide, Data_area_variant::narrow}) {
        Test_area area(variant);
        EXPECT_EQ(area.allocate(20), 0);
        EXPECT_EQ(area.used_on_file(), 20);
        EXPECT_EQ(area.allocate(20), 20);
        EXPECT_EQ(area.used_on_file(), 40);
        EXPECT_EQ(area.free_list(), Nodes{});
    }
}

// A released wide block of L = 16 is a node of 20; requests of 20, 12 and 14 after it.
TEST(Data_area_allocator, ExactFitSplitAndLostRemainder) {
    struct Case {
        Data_area_variant variant;
        std::int32_t length; // of the released block
        std::int32_t request;
        Nodes after;
    };
    const std::vector<Case> cases = {
        {Data_area_variant::wide, 16, 20, {"30:20"}},           // exact fit, whole node
        {Data_area_variant::wide, 16, 12, {"12:8", "30:20"}},   // split at 8
        {Data_area_variant::wide, 16, 14, {"30:20"}},           // remainder 6 lost inside
        {Data_area_variant::narrow, 18, 14, {"14:6", "30:20"}}, // narrow splits at 6
        {Data_area_variant::narrow, 18, 15, {"30:20"}},         // remainder 5 lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Test_area area(c.variant);
        const int prefix = length_prefix_size(c.variant);
        const std::int32_t first = area.allocate(c.length + prefix);
        area.allocate(10);                            // keeps the first off the end
        const std::int32_t other = area.allocate(20); // released later: list tail
        area.allocate(10);
        area.release(other);
        area.release(first);
        EXPECT_EQ(area.free_list(),
                  (Nodes{"0:" + std::to_string(c.length + prefix), std::to_string(other) + ":20"}));
        const std::int32_t used = area.used_on_file();
        EXPECT_EQ(area.allocate(c.request), first);
        EXPECT_EQ(area.free_list(), c.after);
        EXPECT_EQ(area.used_on_file(), used);
    }
}

TEST(Data_area_allocator, BestFitTakesTheSmallestRemainderNearestTheHead) {
    Test_area area(Data_area_variant::wide);
    const std::int32_t a = area.allocate(40);
    const std::int32_t b = area.allocate(30);
    const std::int32_t c = area.allocate(30);
    area.allocate(4);
    // Released last first, so the list reads 40, 30, 30 from the head.
    area.release(c);
    area.release(b);
    area.release(a);
    EXPECT_EQ(area.free_list(), (Nodes{"0:40", "40:30", "70:30"}));
    // The first 30-byte node (remainder 5, lost) is unlinked through its predecessor's link:
    // the header is not written for it.
    const int header_writes = area.header_writes;
    EXPECT_EQ(area.allocate(25), b);
    EXPECT_EQ(area.header_writes, header_writes);
    EXPECT_EQ(area.free_list(), (Nodes{"0:40", "70:30"}));
}

TEST(Data_area_allocator, RemaindersFrom32767OnAreNeverUsed) {
    Test_area area(Data_area_variant::wide);
    const std::int32_t big = area.allocate(40010);
    area.allocate(4);
    area.release(big);
    const std::int32_t used = area.used_on_file();
    EXPECT_EQ(area.allocate(10), used); // 40000 bytes larger: the block goes to the end
    EXPECT_EQ(area.free_list(), Nodes{"0:40010"});
    EXPECT_EQ(area.allocate(40010 - 32766), 0); // remainder 32766 is taken (and split)
    EXPECT_EQ(area.free_list(), Nodes{"7244:32766"});
}

TEST(Data_area_allocator, SmallBlocksAndNoneAreNotReleased) {
    Test_area area(Data_area_variant::narrow);
    const std::int32_t small = area.allocate(5); // prefix 3
    area.allocate(10);
    const std::vector<std::uint8_t> before = area.file_bytes();
    area.release(small);
    area.release(-1);
    EXPECT_EQ(area.file_bytes(), before);
    EXPECT_EQ(area.free_list(), Nodes{});
}

TEST(Data_area_allocator, DamagedFreeListsAreReportedNotFollowed) {
    Test_area area(Data_area_variant::wide);
    const std::int32_t a = area.allocate(20);
    const std::int32_t b = area.allocate(20);
    area.release(a);
    area.release(b); // list: b -> a
    std::int32_t offset = 0;
    // a's next pointing back at b: a loop.
    std::array<std::uint8_t, 4> link{};
    put_i32(link, 0, b);
    write_record(area.data_area_file(), area_start + a + 4, link);
    EXPECT_EQ(allocate_block(area, 30, offset), Data_area_result::damaged);
    // A link out of the data area.
    put_i32(link, 0, 5000);
    write_record(area.data_area_file(), area_start + a + 4, link);
    EXPECT_EQ(allocate_block(area, 30, offset), Data_area_result::damaged);
    // A block outside the area, or one whose length runs past it.
    EXPECT_EQ(release_block(area, 5000), Data_area_result::damaged);
    area.put_prefix(b, 1000);
    EXPECT_EQ(release_block(area, b), Data_area_result::damaged);
}

} // namespace
