// Reading a part file for the TFONT section: its fields, its index records and the data of its
// point lists and width points, each checked against the file's size so that nothing is read
// past its end. Reads go through a file record, which reads the file in blocks.
#pragma once

#include "files/file_record.hpp"
#include "formats/part_file_layout.hpp"
#include "platform/bytes.hpp"

#include <cstdint>
#include <functional>

namespace zebu {

enum class Part_read {
    done,
    damaged,  // a record, count or position points outside the file
    io_failed // the read itself failed
};

struct Part_fields {
    std::int16_t a = 0;
    std::int16_t version = 0;
    std::int16_t count = 0; // N: the file has N - 1 index records
};

class Part_file_reader {
  public:
    explicit Part_file_reader(Platform& platform) : record_(platform) {}
    ~Part_file_reader() { close(); }
    Part_file_reader(const Part_file_reader&) = delete;
    Part_file_reader& operator=(const Part_file_reader&) = delete;

    // Opens the named file for reading; false when it cannot be opened.
    bool open(const File_name& name);
    // After a failed open: why the file was refused, when it was.
    Open_refusal refusal() const { return record_.refusal; }
    void close();

    // The version alone first (a version-1 file is refused before its other fields matter),
    // then A and N.
    Part_read read_version(std::int16_t& version);
    Part_read read_fields(Part_fields& fields);
    // Index record i, from 1.
    Part_read read_record(int i, part_file_layout::Index_record& record);
    // The points of the point list at data position D, in order, handed to point(x, y) in
    // pieces of the file's read block.
    Part_read read_points(std::int64_t position, const std::function<bool(float, float)>& point);
    Part_read read_width_point(std::int64_t position, float& x, float& y);

  private:
    Part_read read_at(std::int64_t position, Byte_buffer into);

    File_record record_;
    std::int64_t size_ = 0;
};

} // namespace zebu
