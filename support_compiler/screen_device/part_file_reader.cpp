/*
 * Reads a part file through one file record and hands back decoded values. Opening notes the
 * file's size, and the later reads go through read_at, which compares the wanted range with that
 * size before any transfer. A range that leaves the file counts as damaged and a transfer that
 * fails otherwise as io_failed, so callers can tell a bad file from a bad read. A successful open
 * has to come before the reads.
 */
#include "screen_device/part_file_reader.hpp"

#include <array>

namespace zebu {

using namespace part_file_layout;

bool Part_file_reader::open(const File_name& name) {
    close();
    record_.mode = Open_mode::read_only;
    open_file(record_, name);
    if (record_.status != File_status::ok) {
        record_.handle = 0;
        return false;
    }
    std::int32_t size = 0;
    file_size(*record_.platform, name, size);
    size_ = size;
    return true;
}

void Part_file_reader::close() {
    if (is_open(record_)) {
        close_file(record_);
    }
}

Part_read Part_file_reader::read_at(std::int64_t position, Byte_buffer into) {
    // With a size of 100, two bytes at 98 pass and two at 99 do not.
    if (position < 0 || position + static_cast<std::int64_t>(into.size()) > size_) {
        return Part_read::damaged;
    }
    // Qualified, because the member read_record hides the free function of that name.
    const File_status status = zebu::read_record(record_, position, into);
    if (status == File_status::short_transfer) {
        return Part_read::damaged; // the file is shorter than its size said
    }
    return status == File_status::ok ? Part_read::done : Part_read::io_failed;
}

Part_read Part_file_reader::read_version(std::int16_t& version) {
    std::array<std::uint8_t, 2> bytes{};
    const Part_read read = read_at(version_offset, bytes);
    // Set even when the read failed, so the result has to be looked at before the version is used.
    version = get_i16(bytes, 0);
    return read;
}

Part_read Part_file_reader::read_fields(Part_fields& fields) {
    std::array<std::uint8_t, fields_size> bytes{};
    const Part_read read = read_at(0, bytes);
    if (read == Part_read::done) {
        fields = {get_i16(bytes, a_offset), get_i16(bytes, version_offset),
                  get_i16(bytes, count_offset)};
    }
    return read;
}

Part_read Part_file_reader::read_record(int i, Index_record& record) {
    std::array<std::uint8_t, record_read_size> bytes{};
    const Part_read read = read_at(record_position(i), bytes);
    if (read == Part_read::done) {
        record = decode_record(bytes);
    }
    return read;
}

Part_read Part_file_reader::read_points(std::int64_t position,
                                        const std::function<bool(float, float)>& point) {
    std::array<std::uint8_t, count_size> count_bytes{};
    if (const Part_read read = read_at(position, count_bytes); read != Part_read::done) {
        return read;
    }
    // A negative byte count holds no point.
    const int points = std::max(0, static_cast<int>(get_i16(count_bytes, 0))) / point_size;
    // The whole list is checked before the first point is handed out, so a count that runs past
    // the end of the file yields no points at all. Bytes left over that do not make a whole point
    // were dropped by the division above.
    if (position + count_size + static_cast<std::int64_t>(point_size) * points > size_) {
        return Part_read::damaged;
    }
    constexpr int piece = 256; // points read at a time
    std::array<std::uint8_t, point_size * piece> bytes{};
    for (int done = 0; done < points;) {
        const int count = std::min(piece, points - done);
        const Part_read read =
            read_at(position + count_size + static_cast<std::int64_t>(point_size) * done,
                    Byte_buffer(bytes).first(static_cast<std::size_t>(point_size) * count));
        // Earlier pieces have already reached the callback by now, so after a failure the caller
        // may hold part of the list.
        if (read != Part_read::done) {
            return read;
        }
        for (int m = 0; m < count; ++m) {
            const std::size_t at = static_cast<std::size_t>(point_size) * m;
            if (!point(get_f32(bytes, at), get_f32(bytes, at + 4))) {
                return Part_read::done; // the caller stopped
            }
        }
        done += count;
    }
    return Part_read::done;
}

Part_read Part_file_reader::read_width_point(std::int64_t position, float& x, float& y) {
    std::array<std::uint8_t, width_point_size> bytes{};
    const Part_read read = read_at(position, bytes);
    // On a failed read x and y keep the values they had.
    if (read == Part_read::done) {
        x = get_f32(bytes, width_x_offset);
        y = get_f32(bytes, width_y_offset);
    }
    return read;
}

} // namespace zebu
