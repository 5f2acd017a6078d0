#include "screen_device/data_area_allocator.hpp"

#include "platform/bytes.hpp"

#include <array>

namespace zebu {

namespace {

// Field layout of a free node and the rules of one variant.
struct Variant_rules {
    int size_field;      // bytes of the size field (and of a used block's length prefix)
    int next_field;      // offset of the next field in a node
    int node_size;       // bytes of a whole node
    int split_remainder; // smallest remainder split off as a node of its own
};

Variant_rules rules_of(Data_area_variant variant) {
    return variant == Data_area_variant::wide ? Variant_rules{4, 4, 8, 8}
                                              : Variant_rules{2, 2, 6, 6};
}

// Sizes and remainders are computed in the variant's width: 32 bits wide, 16 bits narrow.
std::int32_t in_width(Data_area_variant variant, std::int64_t value) {
    return variant == Data_area_variant::wide ? static_cast<std::int32_t>(value)
                                              : static_cast<std::int16_t>(value);
}

bool transfer(File_record& file, std::int64_t position, Byte_buffer into) {
    return read_record(file, position, into) == File_status::ok;
}

bool transfer(File_record& file, std::int64_t position, Bytes from) {
    return write_record(file, position, from) == File_status::ok;
}

struct Free_node {
    std::int32_t size = 0;
    std::int32_t next = -1;
};

class Area {
  public:
    explicit Area(Data_area_owner& owner)
        : owner_(owner), file_(owner.data_area_file()), fields_(owner.data_area_fields()),
          variant_(owner.data_area_variant()), rules_(rules_of(variant_)) {}

    Data_area_variant variant() const { return variant_; }
    const Variant_rules& rules() const { return rules_; }
    Data_area_fields& fields() { return fields_; }

    // A node or block of bytes at a data-area offset must lie inside what was handed out.
    bool inside(std::int64_t offset, std::int64_t bytes) const {
        return offset >= 0 && offset + bytes <= fields_.used_size;
    }
    std::int64_t position(std::int64_t offset) const { return fields_.area_offset + offset; }

    Data_area_result read_node(std::int32_t offset, Free_node& node) {
        if (!inside(offset, rules_.node_size)) {
            return Data_area_result::damaged;
        }
        std::array<std::uint8_t, 8> bytes{};
        if (!transfer(file_, position(offset), Byte_buffer(bytes).first(rules_.node_size))) {
            return Data_area_result::io_failed;
        }
        node.size = rules_.size_field == 4 ? get_i32(bytes, 0) : get_i16(bytes, 0);
        node.next = get_i32(bytes, static_cast<std::size_t>(rules_.next_field));
        return Data_area_result::done;
    }

    Data_area_result write_node(std::int32_t offset, const Free_node& node) {
        std::array<std::uint8_t, 8> bytes{};
        if (rules_.size_field == 4) {
            put_i32(bytes, 0, node.size);
        } else {
            put_i16(bytes, 0, node.size);
        }
        put_i32(bytes, static_cast<std::size_t>(rules_.next_field), node.next);
        return transfer(file_, position(offset), Bytes(bytes).first(rules_.node_size))
                   ? Data_area_result::done
                   : Data_area_result::io_failed;
    }

    Data_area_result write_link(std::int32_t node_offset, std::int32_t target) {
        std::array<std::uint8_t, 4> bytes{};
        put_i32(bytes, 0, target);
        return transfer(file_, position(node_offset) + rules_.next_field, Bytes(bytes))
                   ? Data_area_result::done
                   : Data_area_result::io_failed;
    }

    Data_area_result read_length(std::int32_t offset, std::int32_t& length) {
        if (!inside(offset, rules_.size_field)) {
            return Data_area_result::damaged;
        }
        std::array<std::uint8_t, 4> bytes{};
        if (!transfer(file_, position(offset), Byte_buffer(bytes).first(rules_.size_field))) {
            return Data_area_result::io_failed;
        }
        length = rules_.size_field == 4 ? get_i32(bytes, 0) : get_i16(bytes, 0);
        return Data_area_result::done;
    }

    Data_area_result write_header() {
        return owner_.write_data_area_header() ? Data_area_result::done
                                               : Data_area_result::io_failed;
    }

  private:
    Data_area_owner& owner_;
    File_record& file_;
    Data_area_fields& fields_;
    Data_area_variant variant_;
    Variant_rules rules_;
};

// More nodes than the used size can hold means the list loops.
std::int64_t most_nodes(const Area& area, const Data_area_fields& fields) {
    return fields.used_size / area.rules().node_size + 1;
}

} // namespace

Data_area_result allocate_block(Data_area_owner& owner, std::int32_t request,
                                std::int32_t& offset) {
    Area area(owner);
    Data_area_fields& fields = area.fields();
    request = in_width(area.variant(), request);
    std::int32_t best_remainder = 32767;
    std::int32_t chosen = -1;
    std::int32_t chosen_previous = -1;
    std::int32_t previous = -1;
    std::int64_t steps = 0;
    for (std::int32_t current = fields.free_head; current != -1;) {
        if (++steps > most_nodes(area, fields)) {
            return Data_area_result::damaged;
        }
        Free_node node;
        if (const Data_area_result read = area.read_node(current, node);
            read != Data_area_result::done) {
            return read;
        }
        const std::int32_t remainder = in_width(area.variant(), node.size - std::int64_t{request});
        if (remainder == 0) {
            chosen = current;
            chosen_previous = previous;
            best_remainder = 0;
            break;
        }
        if (remainder > 0 && remainder < best_remainder) {
            chosen = current;
            chosen_previous = previous;
            best_remainder = remainder;
        }
        previous = current;
        current = node.next;
    }
    if (chosen == -1) {
        offset = fields.used_size;
        fields.used_size = static_cast<std::int32_t>(fields.used_size + std::int64_t{request});
        return area.write_header();
    }
    Free_node node;
    if (const Data_area_result read = area.read_node(chosen, node);
        read != Data_area_result::done) {
        return read;
    }
    std::int32_t replacement = node.next;
    if (best_remainder >= area.rules().split_remainder) {
        replacement = static_cast<std::int32_t>(chosen + std::int64_t{request});
        if (const Data_area_result written =
                area.write_node(replacement, {best_remainder, node.next});
            written != Data_area_result::done) {
            return written;
        }
    }
    Data_area_result unlinked = Data_area_result::done;
    if (chosen_previous == -1) {
        fields.free_head = replacement;
        unlinked = area.write_header();
    } else {
        unlinked = area.write_link(chosen_previous, replacement);
    }
    offset = chosen;
    return unlinked;
}

Data_area_result release_block(Data_area_owner& owner, std::int32_t offset) {
    if (offset == -1) {
        return Data_area_result::done;
    }
    Area area(owner);
    std::int32_t length = 0;
    if (const Data_area_result read = area.read_length(offset, length);
        read != Data_area_result::done) {
        return read;
    }
    if (length < 4) {
        return Data_area_result::done; // too small to hold a free node: never reused
    }
    if (!area.inside(offset, std::int64_t{length} + area.rules().size_field)) {
        return Data_area_result::damaged;
    }
    Data_area_fields& fields = area.fields();
    const std::int32_t size =
        in_width(area.variant(), std::int64_t{length} + area.rules().size_field);
    if (const Data_area_result written = area.write_node(offset, {size, fields.free_head});
        written != Data_area_result::done) {
        return written;
    }
    fields.free_head = offset;
    return area.write_header();
}

} // namespace zebu
