// Fuzz target: the tool-path block reader on arbitrary bytes.
//
// The input is a whole tool-path file, read block by block from memory until the reader says
// there is no more. Checked: the reading ends, every block takes at least one byte (so there
// are never more blocks than bytes), the end stays the end, nothing next to the fields is
// written, a field whose letter is not in the input keeps its start value, real fields stay
// finite, and the feed rate and the move-splitting mode only take the values a block can give.
#include "job/toolpath_reader.hpp"
#include "memory_platform.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint8_t guard_byte = 0xa5;

// The fields with guard bytes on both sides.
struct guarded_fields {
    std::array<std::uint8_t, 32> before;
    kelv::block_fields fields;
    std::array<std::uint8_t, 32> after;
};

void fail(const char* what) {
    std::fprintf(stderr, "kelv_tool_path fuzz: %s\n", what);
    std::abort();
}

bool intact(const std::array<std::uint8_t, 32>& guard) {
    for (const std::uint8_t b : guard) {
        if (b != guard_byte) {
            return false;
        }
    }
    return true;
}

// The letters (upper-cased) and the backslash that occur in the input.
struct input_bytes {
    std::array<bool, 26> letter{};
    bool backslash = false;
};

input_bytes bytes_of(std::string_view input) {
    input_bytes in;
    for (const char c : input) {
        if (c >= 'A' && c <= 'Z') {
            in.letter[static_cast<std::size_t>(c - 'A')] = true;
        } else if (c >= 'a' && c <= 'z') {
            in.letter[static_cast<std::size_t>(c - 'a')] = true;
        }
        in.backslash = in.backslash || c == '\\';
    }
    return in;
}

// Real fields with their letters: a letter absent from the input leaves its field unchanged.
void check_fields(const kelv::block_fields& f, const input_bytes& in) {
    const kelv::block_fields start;
    const struct {
        char letter;
        double value;
        double start;
    } reals[] = {{'A', f.a, start.a}, {'D', f.d, start.d}, {'F', f.f, start.f}, {'I', f.i, start.i},
                 {'J', f.j, start.j}, {'K', f.k, start.k}, {'P', f.p, start.p}, {'R', f.r, start.r},
                 {'S', f.s, start.s}, {'U', f.u, start.u}, {'W', f.w, start.w}, {'X', f.x, start.x},
                 {'Y', f.y, start.y}, {'Z', f.z, start.z}};
    const struct {
        char letter;
        std::int16_t value;
        std::int16_t start;
    } integers[] = {{'E', f.e, start.e},
                    {'G', f.g, start.g},
                    {'M', f.m, start.m},
                    {'Q', f.q, start.q},
                    {'T', f.t, start.t}};
    const auto absent = [&in](char letter) {
        return !in.letter[static_cast<std::size_t>(letter - 'A')];
    };
    for (const auto& r : reals) {
        if (!std::isfinite(r.value)) {
            fail("a real field is not finite");
        }
        if (absent(r.letter) && r.value != r.start) {
            fail("a field changed without its letter in the input");
        }
    }
    for (const auto& i : integers) {
        if (absent(i.letter) && i.value != i.start) {
            fail("a field changed without its letter in the input");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const input_bytes in = bytes_of(input);
    kelv_test::memory_platform os;
    kelv_test::memory_source file(input);
    kelv::toolpath_reader reader(file);
    guarded_fields g;
    g.before.fill(guard_byte);
    g.after.fill(guard_byte);
    const double toler_min = 0.0005;
    const kelv::block_settings settings{os, "FUZZ.nc2", toler_min};

    std::size_t blocks = 0;
    while (const std::optional<kelv::block_read> read = reader.read_block(g.fields, settings)) {
        if (++blocks > size) {
            fail("more blocks than bytes: a block took no byte");
        }
        if (!intact(g.before) || !intact(g.after)) {
            fail("a write next to the block fields");
        }
        if (read->move_split_mode && *read->move_split_mode != 10000 &&
            *read->move_split_mode != -1000) {
            fail("move-splitting mode neither 10000 nor -1000");
        }
        if (read->feed_rate &&
            (g.fields.f < toler_min || *read->feed_rate != static_cast<float>(g.fields.f))) {
            fail("feed rate is not the block feed raised to toler min");
        }
        if (g.fields.backslash && !in.backslash) {
            fail("backslash mark without a backslash in the input");
        }
        check_fields(g.fields, in);
    }
    if (!reader.at_end() || reader.read_block(g.fields, settings)) {
        fail("a block after the end");
    }
    if ((size == 0) != (blocks == 0)) {
        fail("blocks and bytes disagree: none of one but some of the other");
    }
    return 0;
}
