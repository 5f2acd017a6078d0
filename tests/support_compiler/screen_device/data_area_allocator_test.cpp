// The data-area allocator over a file in memory: best fit, exact fit, the split thresholds,
// lost remainders, release at the head, the 32767 rule, small blocks never freed, damaged
// free lists, and the free list in memory against the walk over the file's list.
#include "memory_platform.hpp"
#include "screen_device/data_area_allocator.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <random>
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
    Free_list& data_area_free_list() override { return free_list_; }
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
    Free_list free_list_;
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
    // The file changes under the allocator: the list in memory is forgotten, as when a section
    // opens a file.
    put_i32(link, 0, b);
    write_record(area.data_area_file(), area_start + a + 4, link);
    area.data_area_free_list().forget();
    EXPECT_EQ(allocate_block(area, 30, offset), Data_area_result::damaged);
    // An exact fit before the loop is still handed out, as the walk found it before the loop.
    EXPECT_EQ(allocate_block(area, 20, offset), Data_area_result::done);
    EXPECT_EQ(offset, b);
    EXPECT_EQ(area.data_area_fields().free_head, a); // whose link still names b
    EXPECT_EQ(allocate_block(area, 30, offset), Data_area_result::damaged);
    // A link out of the data area.
    put_i32(link, 0, 5000);
    write_record(area.data_area_file(), area_start + a + 4, link);
    area.data_area_free_list().forget();
    EXPECT_EQ(allocate_block(area, 30, offset), Data_area_result::damaged);
    // A block outside the area, or one whose length runs past it.
    EXPECT_EQ(release_block(area, 5000), Data_area_result::damaged);
    area.put_prefix(b, 1000);
    EXPECT_EQ(release_block(area, b), Data_area_result::damaged);
}

// Best fit by a walk over the file's free list, as the allocator placed blocks before it kept
// the list in memory: the reference the list in memory must agree with, byte for byte.
std::int32_t walk_allocate(Test_area& area, Data_area_variant variant, std::int32_t request) {
    const bool wide = variant == Data_area_variant::wide;
    auto in_width = [&](std::int64_t value) {
        return wide ? static_cast<std::int32_t>(value) : static_cast<std::int16_t>(value);
    };
    File_record& file = area.data_area_file();
    Data_area_fields& fields = area.data_area_fields();
    auto read_node = [&](std::int32_t at, std::int32_t& size, std::int32_t& next) {
        std::array<std::uint8_t, 8> bytes{};
        read_record(file, area_start + at, Byte_buffer(bytes).first(wide ? 8 : 6));
        size = wide ? get_i32(bytes, 0) : get_i16(bytes, 0);
        next = get_i32(bytes, wide ? 4 : 2);
    };
    auto write_i32 = [&](std::int64_t position, std::int32_t value) {
        std::array<std::uint8_t, 4> bytes{};
        put_i32(bytes, 0, value);
        write_record(file, position, bytes);
    };
    request = in_width(request);
    std::int32_t best = 32767;
    std::int32_t chosen = -1;
    std::int32_t chosen_previous = -1;
    std::int32_t size = 0;
    std::int32_t next = -1;
    for (std::int32_t at = fields.free_head, previous = -1; at != -1; previous = at, at = next) {
        read_node(at, size, next);
        const std::int32_t remainder = in_width(size - std::int64_t{request});
        if (remainder >= 0 && remainder < best) {
            chosen = at;
            chosen_previous = previous;
            best = remainder;
        }
        if (remainder == 0) {
            break;
        }
    }
    if (chosen == -1) {
        const std::int32_t offset = fields.used_size;
        fields.used_size += request;
        area.write_data_area_header();
        return offset;
    }
    read_node(chosen, size, next);
    std::int32_t replacement = next;
    if (best >= (wide ? 8 : 6)) {
        replacement = chosen + request;
        std::array<std::uint8_t, 8> bytes{};
        if (wide) {
            put_i32(bytes, 0, best);
        } else {
            put_i16(bytes, 0, best);
        }
        put_i32(bytes, wide ? 4 : 2, next);
        write_record(file, area_start + replacement, Bytes(bytes).first(wide ? 8 : 6));
    }
    if (chosen_previous == -1) {
        fields.free_head = replacement;
        area.write_data_area_header();
    } else {
        write_i32(area_start + chosen_previous + (wide ? 4 : 2), replacement);
    }
    return chosen;
}

// One step of a script: allocate a block of request bytes (its offset kept as block
// `slot`), or release the block of a slot.
struct Step {
    bool release = false;
    int slot = 0;
    std::int32_t request = 0;
};

// Runs a script on the allocator and on the walk; the offsets and the file bytes agree
// after every step.
void expect_as_the_walk(Data_area_variant variant, const std::vector<Step>& steps) {
    Test_area kept(variant);
    Test_area walked(variant);
    std::vector<std::int32_t> kept_slots(steps.size(), -1);
    std::vector<std::int32_t> walked_slots(steps.size(), -1);
    const int prefix = length_prefix_size(variant);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = steps[i];
        auto& k = kept_slots[static_cast<std::size_t>(step.slot)];
        auto& w = walked_slots[static_cast<std::size_t>(step.slot)];
        if (step.release) {
            kept.release(k);
            walked.release(w);
            k = -1;
            w = -1;
        } else {
            k = kept.allocate(step.request);
            w = walk_allocate(walked, variant, step.request);
            walked.put_prefix(w, step.request - prefix);
            ASSERT_EQ(k, w);
        }
        ASSERT_EQ(kept.file_bytes(), walked.file_bytes());
    }
}

TEST(Data_area_allocator, TheListInMemoryPlacesAsTheWalk) {
    auto allocate = [](int slot, std::int32_t request) { return Step{false, slot, request}; };
    auto release = [](int slot) { return Step{true, slot, 0}; };
    struct Case {
        const char* name;
        Data_area_variant variant;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"ties: the equal node nearest the head, twice",
         Data_area_variant::wide,
         {allocate(0, 30), allocate(1, 30), allocate(2, 30), allocate(3, 8), release(2), release(1),
          release(0), allocate(4, 25), allocate(5, 25), allocate(6, 25)}},
        {"an exact fit behind a better-placed larger node",
         Data_area_variant::narrow,
         {allocate(0, 40), allocate(1, 8), allocate(2, 20), allocate(3, 8), release(2), release(0),
          allocate(4, 20), allocate(5, 40)}},
        {"a released block reused, its split remainder reused after it",
         Data_area_variant::wide,
         {allocate(0, 100), allocate(1, 8), release(0), allocate(2, 40), allocate(3, 30),
          allocate(4, 30), release(3), allocate(5, 22)}},
        {"a remainder too small to split, then the head unlinked",
         Data_area_variant::narrow,
         {allocate(0, 20), allocate(1, 20), allocate(2, 6), release(1), release(0), allocate(3, 17),
          allocate(4, 20), allocate(5, 20)}},
        {"nodes from 32767 larger than the request are passed over",
         Data_area_variant::wide,
         {allocate(0, 40010), allocate(1, 8), allocate(2, 50), allocate(3, 8), release(0),
          release(2), allocate(4, 10), allocate(5, 7244), allocate(6, 40)}},
        {"a block too small to free and a release of none",
         Data_area_variant::narrow,
         {allocate(0, 5), allocate(1, 12), release(0), release(1), release(0), allocate(2, 12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_the_walk(c.variant, c.steps);
    }
    // Many releases and requests of a few sizes, so that ties, splits and reuse mix.
    for (const Data_area_variant variant : {Data_area_variant::wide, Data_area_variant::narrow}) {
        std::mt19937 random(7);
        std::vector<Step> steps;
        std::vector<int> held;
        for (int slot = 0; slot < 3000; ++slot) {
            if (!held.empty() && random() % 5 < 2) {
                const std::size_t pick = random() % held.size();
                steps.push_back(release(held[pick]));
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(pick));
            }
            steps.push_back(allocate(slot, 6 + static_cast<std::int32_t>(random() % 24)));
            held.push_back(slot);
        }
        expect_as_the_walk(variant, steps);
    }
}

} // namespace
