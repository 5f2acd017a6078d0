/*
 * Keeps whole files as strings in a map and hands out sources and sinks that refer straight to
 * those strings, so a reader sees bytes appended after it was opened. Each sink raises a per-name
 * count while it lives, and opening a file for reading checks that count to record a read of an
 * unfinished output. Sources and sinks must not outlive the platform.
 */
#include "kelv_memory_platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelv_fuzz {
namespace {

constexpr std::size_t console_tail_size = 64;

// Reads a memory file as it is at each read, like a file on disk: what a sink appends to it
// meanwhile is read too.
class file_source final : public kelv::byte_source {
  public:
    explicit file_source(const std::string& file) : file(file) {}
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        // The inner min covers a file cleared by create_output after part of it was read: with
        // position 100 and size 0 the count is 0, where a plain subtraction would wrap.
        const std::size_t count = std::min(size, file.size() - std::min(position, file.size()));
        if (count == 0) {
            return 0;
        }
        std::memcpy(data, file.data() + position, count);
        position += count;
        return count;
    }

  private:
    const std::string& file;
    std::size_t position = 0;
};

} // namespace

// An output file; it counts as open from its creation to its destruction.
class output_sink final : public kelv::byte_sink {
  public:
    output_sink(memory_platform& os, const std::string& name)
        : open_count(os.open_outputs[name]), file(os.files[name]) {
        // A count, not a flag, because several sinks may be open on one name.
        ++open_count;
    }
    ~output_sink() override { --open_count; }
    bool write(const std::uint8_t* data, std::size_t size) override {
        // Room left below the limit: with 10 bytes left, a write of 30 stores 10 and still returns
        // true, so the writer carries on.
        const std::size_t room =
            memory_platform::output_limit - std::min(file.size(), memory_platform::output_limit);
        file.append(reinterpret_cast<const char*>(data), std::min(size, room));
        return true;
    }
    bool close() override { return true; }

  private:
    int& open_count;
    std::string& file;
};

std::size_t memory_source::read(std::uint8_t* data, std::size_t size) {
    const std::size_t count = std::min(size, bytes.size() - position);
    // Returning early also keeps memcpy away from the null pointer of an empty view.
    if (count == 0) {
        return 0;
    }
    std::memcpy(data, bytes.data() + position, count);
    position += count;
    return count;
}

std::unique_ptr<kelv::byte_source> memory_platform::open_input(const std::string& name,
                                                               int& error) {
    auto file = files.find(name);
    if (file == files.end()) {
        file = std::find_if(files.begin(), files.end(), [&name](const auto& entry) {
            return kelv::same_ignoring_case(entry.first, name);
        });
    }
    if (file == files.end()) {
        error = ENOENT;
        return nullptr;
    }
    // Looked up by the stored name, since the requested one may differ in case.
    const auto output = open_outputs.find(file->first);
    // Once set, the flag stays set. A closed output leaves its entry at 0, hence the test of the
    // value.
    read_of_open_output =
        read_of_open_output || (output != open_outputs.end() && output->second > 0);
    return std::make_unique<file_source>(file->second);
}

std::unique_ptr<kelv::byte_sink> memory_platform::create_output(const std::string& name, int&) {
    // Empties the string in place, so sources already open on it keep a valid reference.
    files[name].clear();
    return std::make_unique<output_sink>(*this, name);
}

void memory_platform::console_write(std::string_view text) {
    console_bytes += text.size();
    console_tail.append(text);
    // Drops the oldest bytes: 60 kept plus 10 new erases 6.
    if (console_tail.size() > console_tail_size) {
        console_tail.erase(0, console_tail.size() - console_tail_size);
    }
}

void memory_platform::report_error(std::string_view word, int error) {
    console_write(word);
    console_write(": ");
    console_write(std::strerror(error));
    console_write("\n");
}

} // namespace kelv_fuzz
