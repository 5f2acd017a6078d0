/*
 * Turns mnemonics into opcodes by scanning opcode_table linearly.
 */
#include "vm/opcode_table.hpp"

namespace kelv {

int find_opcode(std::string_view mnemonic) {
    for (std::size_t code = 0; code < opcode_table.size(); ++code) {
        // Case matters: "nop0" gives 0, "NOP0" -1.
        if (opcode_table[code].mnemonic == mnemonic) {
            return static_cast<int>(code);
        }
    }
    return -1;
}

} // namespace kelv
