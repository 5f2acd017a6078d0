#include "screen_device/data_area_allocator.hpp"

#include "platform/bytes.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>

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
    // A node is its size field followed directly by a 4-byte next offset: 4 + 4 = 8 bytes wide, 2
    // + 4 = 6 bytes narrow. The split threshold equals the node size, so a remainder that is split
    // off has room for its own node.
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
        // The sum is taken in 64 bits, so a large offset cannot wrap around and pass. With 60
        // bytes used, a 6-byte node at 54 passes and one at 55 does not.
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
        node.offset = offset;
        node.size = rules_.size_field == 4 ? get_i32(bytes, 0) : get_i16(bytes, 0);
        node.next = get_i32(bytes, static_cast<std::size_t>(rules_.next_field));
        return Data_area_result::done;
    }

    Data_area_result write_node(const Free_node& node) {
        std::array<std::uint8_t, 8> bytes{};
        if (rules_.size_field == 4) {
            put_i32(bytes, 0, node.size);
        } else {
            put_i16(bytes, 0, node.size);
        }
        put_i32(bytes, static_cast<std::size_t>(rules_.next_field), node.next);
        return transfer(file_, position(node.offset), Bytes(bytes).first(rules_.node_size))
                   ? Data_area_result::done
                   : Data_area_result::io_failed;
    }

    // Rewrites the next field alone, so the node keeps its size while its successor changes.
    Data_area_result write_link(std::int32_t node_offset, std::int32_t target) {
        std::array<std::uint8_t, 4> bytes{};
        put_i32(bytes, 0, target);
        return transfer(file_, position(node_offset) + rules_.next_field, Bytes(bytes))
                   ? Data_area_result::done
                   : Data_area_result::io_failed;
    }

    Data_area_result read_length(std::int32_t offset, std::int32_t& length) {
        // The check covers the prefix only; the payload's extent is unknown until the length is
        // read, so release_block checks the whole span afterwards.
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
    // Must stay declared before rules_: members are initialized in declaration order, and rules_
    // is computed from this one.
    Data_area_variant variant_;
    Variant_rules rules_;
};

// More nodes than the used size can hold means the list loops.
std::int64_t most_nodes(const Area& area, const Data_area_fields& fields) {
    // With 60 bytes used, narrow nodes allow 60 / 6 + 1 = 11 steps, and a twelfth step counts as
    // damage.
    return fields.used_size / area.rules().node_size + 1;
}

// The free list from the file's head into list, up to its end or the damage that stops the
// walk: a node outside the data area, a node seen before, more nodes than the area holds.
// follow becomes false when a node's span overlaps another's.
Data_area_result read_free_list(Area& area, Free_list& list, bool& follow) {
    list.start();
    follow = true;
    std::int64_t steps = 0;
    for (std::int32_t current = area.fields().free_head; current != -1;) {
        if (++steps > most_nodes(area, area.fields())) {
            return Data_area_result::damaged;
        }
        Free_node node;
        if (const Data_area_result read = area.read_node(current, node);
            read != Data_area_result::done) {
            return read;
        }
        const bool seen = list.has_node_at(current);
        if (!list.append(node, area.rules().node_size)) {
            follow = false;
            if (seen) {
                return Data_area_result::damaged; // the list loops
            }
        }
        current = node.next;
    }
    return Data_area_result::done;
}

// Hands out the block of the fit (none: at the end of the data area) and unlinks its node.
Data_area_result place_block(Area& area, Free_list& list, const Free_list::Fit& fit,
                             std::int32_t request, std::int32_t& offset) {
    Data_area_fields& fields = area.fields();
    if (!fit.found) {
        offset = fields.used_size;
        fields.used_size = static_cast<std::int32_t>(fields.used_size + std::int64_t{request});
        return area.write_header();
    }
    const std::int32_t chosen = fit.node.offset;
    std::int32_t replacement = fit.node.next;
    Free_node split;
    const bool splits = fit.remainder >= area.rules().split_remainder;
    if (splits) {
        split = {static_cast<std::int32_t>(chosen + std::int64_t{request}), fit.remainder,
                 fit.node.next};
        replacement = split.offset;
        if (const Data_area_result written = area.write_node(split);
            written != Data_area_result::done) {
            return written;
        }
    }
    list.take(fit, splits ? &split : nullptr);
    Data_area_result unlinked = Data_area_result::done;
    if (fit.previous == -1) {
        fields.free_head = replacement;
        unlinked = area.write_header();
    } else {
        unlinked = area.write_link(fit.previous, replacement);
    }
    offset = chosen;
    return unlinked;
}

} // namespace

void Free_list::forget() {
    known_ = false;
    nodes_.clear();
    sizes_.clear();
    spans_.clear();
}

void Free_list::start() {
    forget();
    front_rank_ = 0;
    back_rank_ = 0;
    known_ = true;
}

bool Free_list::has_node_at(std::int32_t offset) const {
    return spans_.contains(offset);
}

bool Free_list::add(std::int64_t rank, const Free_node& node, int node_size) {
    nodes_.emplace(rank, node);
    sizes_.emplace(node.size, rank);
    const std::int64_t end = std::int64_t{node.offset} + std::max(node.size, node_size);
    const auto after = spans_.lower_bound(node.offset);
    const bool overlaps = (after != spans_.end() && after->first < end) ||
                          (after != spans_.begin() && std::prev(after)->second > node.offset);
    if (!overlaps) {
        spans_.emplace(node.offset, end);
    }
    return !overlaps;
}

bool Free_list::append(const Free_node& node, int node_size) {
    return add(back_rank_++, node, node_size);
}

bool Free_list::push_front(const Free_node& node, int node_size) {
    return add(--front_rank_, node, node_size);
}

Free_list::Fit Free_list::best_fit(std::int32_t request, Data_area_variant variant) const {
    Fit best;
    best.remainder = 32767; // remainders from 32767 on are never used
    auto consider = [&](std::int32_t size, std::int64_t rank) {
        const std::int32_t remainder = in_width(variant, size - std::int64_t{request});
        if (remainder >= 0 && (remainder < best.remainder ||
                               (remainder == best.remainder && best.found && rank < best.rank))) {
            best.found = true;
            best.rank = rank;
            best.remainder = remainder;
        }
    };
    // A size from 0 on less a request above 0 stays in the width: the smallest size from the
    // request on gives the smallest remainder. Sizes below 0 (only in files not made by ZEBU)
    // and requests from 0 down are tried one by one.
    auto scan_end = sizes_.end();
    if (request > 0) {
        scan_end = sizes_.lower_bound({0, INT64_MIN});
        if (const auto at = sizes_.lower_bound({request, INT64_MIN}); at != sizes_.end()) {
            consider(at->first, at->second);
        }
    }
    for (auto at = sizes_.begin(); at != scan_end; ++at) {
        consider(at->first, at->second);
    }
    if (best.found) {
        const auto at = nodes_.find(best.rank);
        best.node = at->second;
        best.previous = at == nodes_.begin() ? -1 : std::prev(at)->second.offset;
    }
    return best;
}

void Free_list::take(const Fit& fit, const Free_node* split) {
    const auto at = nodes_.find(fit.rank);
    sizes_.erase({fit.node.size, fit.rank});
    spans_.erase(fit.node.offset);
    if (split != nullptr) {
        at->second = *split;
        sizes_.emplace(split->size, fit.rank);
        spans_.emplace(split->offset, std::int64_t{split->offset} + split->size);
    } else {
        nodes_.erase(at);
    }
    if (fit.previous != -1) {
        const auto previous = std::prev(nodes_.lower_bound(fit.rank));
        previous->second.next = split != nullptr ? split->offset : fit.node.next;
    }
}

Data_area_result allocate_block(Data_area_owner& owner, std::int32_t request,
                                std::int32_t& offset) {
    Area area(owner);
    Free_list& list = owner.data_area_free_list();
    request = in_width(area.variant(), request);
    // A list read here whose walk stopped at damage still gives an exact fit before the
    // damage, as the walk over the file did; it is read again at the next allocation, as is
    // one whose nodes overlap.
    Data_area_result walked = Data_area_result::done;
    bool follow = true;
    if (!list.known()) {
        walked = read_free_list(area, list, follow);
    }
    const Free_list::Fit fit = list.best_fit(request, area.variant());
    Data_area_result placed = walked;
    if (walked == Data_area_result::done || (fit.found && fit.remainder == 0)) {
        placed = place_block(area, list, fit, request, offset);
    }
    if (walked != Data_area_result::done || !follow || placed != Data_area_result::done) {
        list.forget();
    }
    return placed;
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
    const Free_node node{offset,
                         in_width(area.variant(), std::int64_t{length} + area.rules().size_field),
                         fields.free_head};
    Free_list& list = owner.data_area_free_list();
    if (list.known() && !list.push_front(node, area.rules().node_size)) {
        list.forget(); // a block over a free node (only in files not made by ZEBU)
    }
    if (const Data_area_result written = area.write_node(node); written != Data_area_result::done) {
        list.forget();
        return written;
    }
    fields.free_head = offset;
    const Data_area_result result = area.write_header();
    if (result != Data_area_result::done) {
        list.forget();
    }
    return result;
}

} // namespace zebu
