/*
 * Turns the raw bytes of a program image into the tables of steps that the dispatch loop runs.
 * decode_program works in passes that each need the one before: decode a single step at each
 * offset, sum the chains backwards, copy the singles, fuse short runs of them, compose fused steps
 * into longer ones, and recompute `rest`. Fusing reads the untouched singles, while composing
 * reads fused steps that are already final, hence its backward direction. A step that matches no
 * pattern stays in `fused` as its single form.
 */
#include "vm/decoded_program.hpp"

#include "vm/interpreter.hpp"
#include "vm/opcode_table.hpp"

namespace kelv {

// Starts from a default step, which is an `other` standing for one instruction, and changes only
// what the bytes call for. An early return therefore leaves a valid `other` step with its opcode
// in `b` and `next` already set.
decoded_step decode_instruction(const program_image& image, std::size_t offset) {
    decoded_step step;
    if (offset >= image_size) {
        step.kind = step_kind::outside;
        step.instructions = 0; // reported before the instruction budget is looked at
        step.next = static_cast<std::uint16_t>(offset);
        return step;
    }
    const std::uint8_t code = image[offset];
    const operand_form form = opcode_at(code).form;
    const std::size_t operand = offset + 1;
    const std::size_t fixed = fixed_operand_size(form);
    step.b = code;
    // Checked before an operand byte is read. With a two-byte operand and the opcode at image_size
    // - 2, the operand starts at image_size - 1 and would end one byte past the image, so the step
    // is `outside`. Unlike an offset beyond the image, it still counts as one instruction.
    if (operand + fixed > image_size) {
        step.kind = step_kind::outside;
        step.next = static_cast<std::uint16_t>(operand);
        return step;
    }
    const std::uint8_t* at = image.data() + operand;
    step.next = static_cast<std::uint16_t>(operand + fixed);
    if (form == operand_form::text) {
        const std::size_t length = at[0];
        const std::size_t first = operand + 1;
        if (first + length > image_size) {
            step.kind = step_kind::outside;
            step.next = static_cast<std::uint16_t>(first);
            return step;
        }
        // `next` follows the length byte's count, not the first zero byte, so the next instruction
        // is found correctly even when the text ends early.
        step.next = static_cast<std::uint16_t>(first + length);
        if (length > text_capacity) {
            step.kind = step_kind::text_too_long;
            step.a = static_cast<std::uint8_t>(length);
            return step;
        }
        // One pass: find the end, noting the characters `prt string` treats apart.
        std::size_t n = 0;
        bool special = false;
        // Counts "[", "]" and LF up to the first zero byte. "G1" gives 0 and is plain; "G1]" gives
        // 1 with the "]" last and is plain_line_end; "[X]" gives 2 and stays bracketed. An empty
        // text gives 0 and is plain.
        std::size_t mapped = 0; // bytes the bracket rule changes
        for (; n < length && image[first + n] != 0; ++n) {
            const std::uint8_t c = image[first + n];
            special = special || c == '|' || c == '_';
            mapped += c == '[' || c == ']' || c == '\n' ? 1 : 0;
        }
        step.a = static_cast<std::uint8_t>(n);
        step.special = special;
        if (mapped == 0) {
            step.form = text_form::plain;
        } else if (mapped == 1 && image[first + n - 1] == ']') {
            step.form = text_form::plain_line_end;
        }
        step.target = static_cast<std::uint16_t>(first);
        // Other opcodes with a text operand remain `other`, but carry the same decoded length,
        // offset and form.
        if (code == code_of(op::prt_string)) {
            step.kind = step_kind::print_text;
        }
        return step;
    }
    if (code >= first_push_variable) {
        // These two, and push_sequence below, are picked out before the range tests, which would
        // otherwise turn them into a plain load or store of a variable.
        if (code == code_of(op::push_parameter) || code == code_of(op::store_parameter)) {
            return step;
        }
        if (code == code_of(op::push_sequence)) {
            step.kind = step_kind::push_sequence;
        } else if (code < first_store_variable) {
            step.kind = step_kind::load;
            // The variable index is part of the opcode itself: first_push_variable + 3 loads
            // variable 3. get_local and store_local take their slot from the operand byte instead.
            step.a = static_cast<std::uint8_t>(code - first_push_variable);
        } else {
            step.kind = step_kind::store;
            step.a = static_cast<std::uint8_t>(code - first_store_variable);
        }
        return step;
    }
    switch (static_cast<op>(code)) {
    case op::done:
        step.kind = step_kind::done;
        break;
    case op::real:
        step.kind = step_kind::push_number;
        step.number = read_f32_le(at);
        break;
    case op::int_short:
        step.kind = step_kind::push_number;
        step.number = static_cast<float>(read_i16_le(at)); // exact: 16 bits fit a float
        break;
    case op::zero:
        // The value is the default 0.0f of `number`.
        step.kind = step_kind::push_number;
        break;
    case op::go_to:
        step.kind = step_kind::go_to;
        step.target = read_u16_le(at);
        break;
    case op::call:
        step.kind = step_kind::call;
        step.target = read_u16_le(at);
        break;
    case op::if_false:
        step.kind = step_kind::if_false;
        step.target = read_u16_le(at);
        break;
    case op::ret:
        step.kind = step_kind::ret;
        break;
    case op::prt_no:
        step.kind = step_kind::print_number;
        break;
    case op::using_format:
        step.kind = step_kind::using_format;
        break;
    case op::add:
        step.kind = step_kind::add;
        break;
    case op::subtract:
        step.kind = step_kind::subtract;
        break;
    case op::not_equal:
        step.kind = step_kind::not_equal;
        break;
    case op::equal:
        step.kind = step_kind::equal;
        break;
    case op::get_local:
        step.kind = step_kind::load;
        step.bank_a = value_bank::local;
        step.a = at[0];
        break;
    case op::store_local:
        step.kind = step_kind::store;
        step.bank_a = value_bank::local;
        step.a = at[0];
        break;
    default: // an `other` step
        break;
    }
    return step;
}

namespace {

// Whether a step of `kind` (a single one) can go on to the instruction after it.
bool goes_on(step_kind kind) {
    // An if_false goes on, because it may not jump, and so does a text_too_long, which is merely
    // skipped. A kind listed here ends the chain count at its own instruction.
    switch (kind) {
    case step_kind::outside:
    case step_kind::done:
    case step_kind::go_to:
    case step_kind::call:
    case step_kind::ret:
        return false;
    default:
        return true;
    }
}

// The index in steps.formats of the format of `code`, added when new; no_format when the table
// is full.
std::uint16_t format_index(decoded_program& steps, std::int16_t code) {
    // Equal codes share one entry, so the table fills by distinct codes and not by uses.
    for (std::size_t i = 0; i < steps.format_count; ++i) {
        if (steps.formats[i].code == code) {
            return static_cast<std::uint16_t>(i);
        }
    }
    if (steps.format_count == steps.formats.size()) {
        return no_format;
    }
    steps.formats[steps.format_count] = select_number_format(code);
    return static_cast<std::uint16_t>(steps.format_count++);
}

// A composed step and the steps it is made of, in order: fused steps, or composed steps made
// before it.
struct composition {
    step_kind kind;
    std::size_t count;
    // Four parts at most, matching the three offsets in decoded_step::parts plus the head's own.
    // Unused places hold `other` and are not compared, since `count` bounds the match.
    std::array<step_kind, 4> parts;
};

// The first match wins, so line_number_format has to stand before line_number, which is its
// beginning. The entries with one copy and with two cannot both match, because the part after the
// number is already either a load_store or a copy_copy.
constexpr std::array<composition, 8> compositions{{
    {step_kind::word_number_copy,
     3,
     {step_kind::print_text, step_kind::load_print_number, step_kind::load_store}},
    {step_kind::word_number_copy_copy,
     3,
     {step_kind::print_text, step_kind::load_print_number, step_kind::copy_copy}},
    {step_kind::changed_word_number_copy,
     2,
     {step_kind::load_load_not_equal_if_false, step_kind::word_number_copy}},
    {step_kind::changed_word_number_copy_copy,
     2,
     {step_kind::load_load_not_equal_if_false, step_kind::word_number_copy_copy}},
    {step_kind::line_number_format,
     4,
     {step_kind::print_text, step_kind::number_using_format, step_kind::sequence_print_number,
      step_kind::number_using_format}},
    {step_kind::line_number,
     3,
     {step_kind::print_text, step_kind::number_using_format, step_kind::sequence_print_number}},
    {step_kind::three_changed_if_false,
     4,
     {step_kind::load_load_not_equal, step_kind::load_load_not_equal_add,
      step_kind::load_load_not_equal_add, step_kind::if_false}},
    {step_kind::copy_copy, 2, {step_kind::load_store, step_kind::load_store}},
}};

// The fused step at `offset` as the first composed step whose parts follow one another there,
// if any.
void compose(decoded_program& steps, std::size_t offset) {
    // Only kind, instructions, next and parts are changed, so the operands of a step that becomes
    // a part stay readable at its offset. For three_changed_if_false the jump target is thus found
    // in the step at parts[2], not in the head.
    decoded_step& head = steps.fused[offset];
    for (const composition& c : compositions) {
        if (head.kind != c.parts[0]) {
            continue;
        }
        std::array<std::uint16_t, 3> parts{};
        std::uint16_t next = head.next;
        unsigned instructions = head.instructions;
        std::size_t matched = 1;
        // Three load_store steps in a row show the effect of going backwards: the last stays
        // alone, the middle one becomes copy_copy, and the first then sees a copy_copy after it
        // and stays a load_store. Running from the first covers one copy, then two.
        for (; matched < c.count && steps.fused[next].kind == c.parts[matched]; ++matched) {
            parts[matched - 1] = next;
            instructions += steps.fused[next].instructions;
            next = steps.fused[next].next;
        }
        if (matched == c.count) {
            head.kind = c.kind;
            // The sum covers nested parts: changed_word_number_copy is 4 for the comparison plus 1
            // + 2 + 2 for the word, 9 in all.
            head.instructions = static_cast<std::uint8_t>(instructions);
            head.next = next;
            head.parts = parts;
            return;
        }
    }
}

} // namespace

void decode_program(const program_image& image, decoded_program& steps) {
    // Resetting the count is enough to reuse `steps`, as the search in format_index stops there.
    steps.format_count = 0;
    for (std::size_t k = 1; k < steps.events.size(); ++k) {
        steps.events[k] = lookup_event(image, static_cast<int>(k));
    }
    // Includes image_size itself, so that an instruction ending exactly at the image's end has an
    // `outside` step as its successor.
    for (std::size_t offset = 0; offset <= image_size; ++offset) {
        steps.single[offset] = decode_instruction(image, offset);
    }
    // The chains, from the last offset to the first: every `next` lies after its offset.
    for (std::size_t offset = image_size + 1; offset-- > 0;) {
        decoded_step& step = steps.single[offset];
        // For load, store, done the chains are 3, 2 and 1, and the rests 2, 1 and 0. The step at
        // image_size adds nothing, as it counts 0 instructions.
        step.chain = step.instructions;
        if (goes_on(step.kind)) {
            step.rest = steps.single[step.next].chain;
            step.chain = static_cast<std::uint16_t>(step.chain + step.rest);
        }
    }
    // The copy also brings the first instruction's operands and its chain, which fusing leaves as
    // they are.
    steps.fused = steps.single;
    // Fused steps, longest first, from the singles: the successor of an instruction is the
    // single step at its `next`.
    for (std::size_t offset = 0; offset < image_size; ++offset) {
        decoded_step& fused = steps.fused[offset];
        const decoded_step& first = steps.single[offset];
        // These lookups need no end check: the step at image_size has itself as `next`, so reading
        // on from there stays on it.
        const decoded_step& second = steps.single[first.next];
        const decoded_step& third = steps.single[second.next];
        const decoded_step& fourth = steps.single[third.next];
        const auto fuse = [&](step_kind kind, std::uint8_t instructions, std::uint16_t next) {
            fused.kind = kind;
            fused.instructions = instructions;
            fused.next = next;
        };
        if (first.kind == step_kind::load) {
            if (second.kind == step_kind::load && third.kind == step_kind::not_equal) {
                // The first load's operands are already in bank_a and a. The second's go into
                // bank_b and b, replacing the opcode that b held.
                fused.bank_b = second.bank_a;
                fused.b = second.a;
                if (fourth.kind == step_kind::if_false) {
                    fuse(step_kind::load_load_not_equal_if_false, 4, fourth.next);
                    fused.target = fourth.target;
                } else if (fourth.kind == step_kind::add) {
                    fuse(step_kind::load_load_not_equal_add, 4, fourth.next);
                } else {
                    // The fourth instruction is not part of this step, so `next` is the end of the
                    // comparison.
                    fuse(step_kind::load_load_not_equal, 3, third.next);
                }
            } else if (second.kind == step_kind::if_false) {
                fuse(step_kind::load_if_false, 2, second.next);
                fused.target = second.target;
            } else if (second.kind == step_kind::store) {
                fuse(step_kind::load_store, 2, second.next);
                fused.bank_b = second.bank_a;
                fused.b = second.a;
            } else if (second.kind == step_kind::print_number) {
                fuse(step_kind::load_print_number, 2, second.next);
            }
        } else if (first.kind == step_kind::push_sequence) {
            if (second.kind == step_kind::print_number) {
                fuse(step_kind::sequence_print_number, 2, second.next);
            }
        } else if (first.kind == step_kind::push_number) {
            if (second.kind == step_kind::using_format) {
                fuse(step_kind::number_using_format, 2, second.next);
                // The table is filled in offset order, also from bytes decoded in the middle of an
                // instruction. Once it is full, a new code gets no_format as its target.
                fused.target = format_index(steps, truncate_to_short(first.number));
            }
        }
    }
    // Composed steps, from the last offset to the first: the parts after the first are final
    // when they are looked at. A composed step keeps the operands of its first part.
    for (std::size_t offset = image_size; offset-- > 0;) {
        compose(steps, offset);
    }
    for (decoded_step& step : steps.fused) {
        // Fusing raised `instructions` but not `chain`, so the rest copied from the singles is too
        // large: the load of load, store, done had 2 and, as a load_store, now has 3 - 2 = 1. The
        // result cannot go below zero, because the parts before the last all go on and are counted
        // in the chain.
        step.rest = static_cast<std::uint16_t>(step.chain - step.instructions);
    }
}

} // namespace kelv
