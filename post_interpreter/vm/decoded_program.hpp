// The program image decoded once for the dispatch loop: one step for every byte offset of the
// image, so that a jump to any offset (into the middle of an instruction too) finds the step
// that the bytes there make. A step holds its operands decoded, the offset of the instruction
// after it, and for the common sequences of a few instructions one fused step that does the
// work of all of them. Steps keep the image's offsets: jumps, returns, the trace and the error
// lines name the same addresses as the bytes do.
#pragma once

#include "vm/nc_output.hpp"
#include "vm/program_image.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelv {

// A value a step reads or writes: a variable or a local slot.
enum class value_bank : std::uint8_t { variable, local };

// How the NC output takes a text: through the bracket rule, or as it is (it holds no bracket and
// no LF), or as it is up to its last byte, a "]" (a line end).
enum class text_form : std::uint8_t { bracketed, plain, plain_line_end };

// X(kind). `other` is an instruction without a step of its own (the rarely used ones: the
// interpreter runs them out of line, the opcode in `b`); `outside` ends the event with the error
// line of an offset outside the image: the image's end, or an operand that runs past it (`next`
// is where that operand begins); `text_too_long` is an instruction skipped for its text operand
// longer than `text_capacity`. The fused steps are named by the instructions they stand for:
// "load" is a push_v (not push_seq or push_par) or a get_local, "store" a store_local or
// store_v (not store_par).
#define KELV_STEP_KINDS(X)                                                                         \
    X(other)                                                                                       \
    X(outside)                                                                                     \
    X(text_too_long)                                                                               \
    X(done)                                                                                        \
    X(push_number) /* real, int_short, zero */                                                     \
    X(load)                                                                                        \
    X(store)                                                                                       \
    X(push_sequence)                                                                               \
    X(go_to)                                                                                       \
    X(call)                                                                                        \
    X(ret)                                                                                         \
    X(if_false)                                                                                    \
    X(print_text)                                                                                  \
    X(print_number)                                                                                \
    X(using_format)                                                                                \
    X(add)                                                                                         \
    X(subtract)                                                                                    \
    X(not_equal)                                                                                   \
    X(equal)                                                                                       \
    X(load_load_not_equal)          /* load, load, <> */                                           \
    X(load_load_not_equal_add)      /* load, load, <>, + */                                        \
    X(load_load_not_equal_if_false) /* load, load, <>, if */                                       \
    X(load_if_false)                /* load, if */                                                 \
    X(load_store)                   /* load, store */                                              \
    X(load_print_number)            /* load, prt_no */                                             \
    X(sequence_print_number)        /* push_seq, prt_no */                                         \
    X(number_using_format)          /* zero or int_short, using */                                 \
    /* Composed steps: fused steps run one after the other as one step, named by their parts. */   \
    X(word_number_copy)              /* print_text, load_print_number, load_store */               \
    X(word_number_copy_copy)         /* print_text, load_print_number, load_store, load_store */   \
    X(changed_word_number_copy)      /* load_load_not_equal_if_false, word_number_copy */          \
    X(changed_word_number_copy_copy) /* load_load_not_equal_if_false, word_number_copy_copy */     \
    X(line_number)                   /* print_text, number_using_format, sequence_print_number */  \
    X(line_number_format)            /* line_number, number_using_format */                        \
    X(three_changed_if_false) /* load_load_not_equal, two load_load_not_equal_add, if_false */     \
    X(copy_copy)              /* load_store, load_store */

enum class step_kind : std::uint8_t {
#define KELV_STEP_KIND_ENUMERATOR(name) name,
    KELV_STEP_KINDS(KELV_STEP_KIND_ENUMERATOR)
#undef KELV_STEP_KIND_ENUMERATOR
};

inline constexpr std::size_t step_kind_count = 0
#define KELV_STEP_KIND_COUNT(name) +1
    KELV_STEP_KINDS(KELV_STEP_KIND_COUNT)
#undef KELV_STEP_KIND_COUNT
    ;

struct decoded_step {
    step_kind kind = step_kind::other;
    std::uint8_t instructions = 1; // bytecode instructions the step stands for
    // Operands: the first and second value of a load or store (bank and index), or a text's
    // length up to its first zero byte (a; the operand's length byte for `text_too_long`) and
    // whether it holds "|" or "_" (special). `b` is the opcode of an `other` step.
    value_bank bank_a = value_bank::variable;
    std::uint8_t a = 0;
    value_bank bank_b = value_bank::variable;
    std::uint8_t b = 0;
    bool special = false;
    text_form form = text_form::bracketed;
    std::uint16_t next = 0; // offset after the step's last instruction
    // Instructions from this step's first to the first that does not go on to the one after it
    // (go_to, call, ret, done, an offset outside): what a run without a jump from here executes
    // at most, and what it executes up to a step s is chain - s.chain + the instructions of s
    // that ran. The same at an offset in both decodings.
    std::uint16_t chain = 0;
    std::uint16_t rest = 0; // chain - instructions: what follows the step's instructions
    // Jump or call target; the offset of a text's first byte; for number_using_format the
    // index of its format in decoded_program::formats (no_format: chosen when it runs).
    std::uint16_t target = 0;
    float number = 0.0f; // the value of real, int_short and zero
    // Of a composed step: the offsets of its parts after the first (each one's operands are
    // those of the fused step at its offset; the next part's offset is where a part ends).
    std::array<std::uint16_t, 3> parts{};
};

// Every offset of the image decoded twice: step i is the decoding at offset i, step image_size
// the `outside` step.
struct decoded_program {
    // What kelv runs: a common sequence of instructions as one fused step, and a common
    // sequence of fused steps as one composed step.
    std::array<decoded_step, image_size + 1> fused;
    // One instruction a step: what the fused step at that offset falls back to, and what the
    // traced loop runs.
    std::array<decoded_step, image_size + 1> single;
    // The number formats that the number_using_format steps set, selected once here.
    std::array<number_format, 64> formats{};
    std::size_t format_count = 0;
    // lookup_event of every event number that has an entry (1 to image_size / 2; 0 unused).
    std::array<event_entry, image_size / 2 + 1> events{};
};

inline constexpr std::uint16_t no_format = 0xFFFF;

// Decodes every offset of `image`.
void decode_program(const program_image& image, decoded_program& steps);

// The single instruction at `offset` decoded (fusing nothing).
decoded_step decode_instruction(const program_image& image, std::size_t offset);

} // namespace kelv
