/*
 * Walks the 256 one-byte codes through opcode_at and find_opcode, which holds the two lookups to
 * being inverses of each other, and pins some mnemonics to fixed numbers.
 */
#include "vm/opcode_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace {

TEST(OpcodeTable, EveryMnemonicNamesExactlyOneCode) {
    std::set<std::string_view> names;
    for (int code = 0; code < 256; ++code) {
        const kelv::opcode_info& info = kelv::opcode_at(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(names.insert(info.mnemonic).second) << info.mnemonic;
        EXPECT_EQ(kelv::find_opcode(info.mnemonic), code);
    }
    // The loop would still pass if two codes swapped names; these numbers catch that.
    EXPECT_EQ(kelv::find_opcode("int"), 51);
    EXPECT_EQ(kelv::find_opcode("int_short"), 53);
    EXPECT_EQ(kelv::find_opcode("push_seq"), 142);
    EXPECT_EQ(kelv::find_opcode("push_par"), 149);
    EXPECT_EQ(kelv::find_opcode("store_par"), 213);
    EXPECT_EQ(kelv::find_opcode("store_v63"), 255);
    EXPECT_EQ(kelv::find_opcode("prt_string"), 8);
    EXPECT_EQ(kelv::find_opcode("nope"), -1);
}

} // namespace
