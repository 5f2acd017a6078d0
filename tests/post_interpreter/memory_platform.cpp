/*
 * Keeps files as strings in a map and hands out sources and sinks that refer to those strings and
 * to the platform, so none of them may outlive it. A std::map leaves its entries in place when
 * others are added, which keeps the references valid while several files are open. File opens,
 * creates, reads, writes and renames first ask the shared fault_injector whether to fail. Sinks
 * keep the counts in open_outputs, from which open_input sees that a file is read while it is
 * being written.
 */
#include "memory_platform.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kelv_test {
namespace {

constexpr std::size_t console_tail_size = 64;

// Reads a memory file as it is at each read, like a file on disk: what a sink appends to it
// meanwhile is read too.
kelv::file_identity identity_of_file(const std::string& file) {
    // The address of the string stands for the file: two files in the map never share one, while a
    // link leads to the same string and so to the same identity.
    return {true, 1, reinterpret_cast<std::uintptr_t>(&file)};
}

class file_source final : public kelv::byte_source {
  public:
    file_source(memory_platform& os, const std::string& file) : os(os), file(file) {}
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        // A failure stays: after a fault that was to happen once, this source still delivers
        // nothing, and its further reads are not counted as calls.
        if (failure != 0) {
            return 0;
        }
        if (os.faults.fails(file_call::read)) {
            failure = memory_platform::fault_error;
            return 0;
        }
        // create_output may have emptied the file since the last read. With position 10 and size 0
        // the inner minimum gives 0 bytes left, where a plain subtraction would wrap to a huge
        // number.
        const std::size_t left = file.size() - std::min(position, file.size());
        // With 20 bytes left and a read_piece of 7, a request for 100 bytes gets 7, then 7, then
        // 6, then 0. Zero with error() still 0 means the end of the file.
        const std::size_t count = std::min({size, left, os.read_piece});
        std::memcpy(data, file.data() + position, count);
        position += count;
        return count;
    }
    int error() const override { return failure; }
    kelv::file_identity identity() const override { return identity_of_file(file); }

  private:
    memory_platform& os;
    const std::string& file;
    std::size_t position = 0;
    int failure = 0;
};

// An output file; it counts as open from its creation to its destruction.
class file_sink final : public kelv::byte_sink {
  public:
    file_sink(memory_platform& os, std::string& file, int& open_count)
        : os(os), file(file), open_count(open_count) {
        // A count and not a flag, as two sinks may be open on one name.
        ++open_count;
    }
    ~file_sink() override { --open_count; }
    bool write(const std::uint8_t* data, std::size_t size) override {
        if (os.faults.fails(file_call::write)) {
            return false;
        }
        // Bytes past the limit are dropped and the write still succeeds. With 1048570 bytes in the
        // file and a limit of 1048576, a write of 10 keeps 6 and returns true.
        const std::size_t room =
            memory_platform::output_limit - std::min(file.size(), memory_platform::output_limit);
        file.append(reinterpret_cast<const char*>(data), std::min(size, room));
        return true;
    }
    bool close() override { return true; }

  private:
    memory_platform& os;
    std::string& file;
    int& open_count;
};

// The replacement of `target`, written to its temporary file until the commit renames it.
class replacement_file final : public kelv::replacement_sink {
  public:
    // The parameter has been moved from by the time the sink is set up, so the name is taken from
    // the member. This relies on temporary being declared before sink.
    replacement_file(memory_platform& os, std::string temporary, std::string target,
                     kelv::file_identity replaced)
        : os(os), temporary(std::move(temporary)), target(std::move(target)), replaced(replaced),
          sink(os, os.files[this->temporary], os.open_outputs[this->temporary]) {}
    ~replacement_file() override {
        // Without a commit only the temporary file goes; the target has not been touched.
        if (!committed) {
            os.files.erase(temporary);
        }
    }
    bool write(const std::uint8_t* data, std::size_t size) override {
        return sink.write(data, size);
    }
    bool close() override { return true; }
    bool commit() override {
        // After a failed rename committed stays false, so the destructor still removes the
        // temporary file.
        if (os.faults.fails(file_call::rename)) {
            return false;
        }
        os.files[target] = std::move(os.files[temporary]);
        // The sink's string is gone from here on, so no write may follow. Its destructor only
        // changes the count in open_outputs, whose entry remains.
        os.files.erase(temporary);
        committed = true;
        return true;
    }
    kelv::file_identity identity() const override { return identity_of_file(os.files[temporary]); }
    kelv::file_identity replaced_identity() const override { return replaced; }

  private:
    memory_platform& os;
    std::string temporary;
    std::string target;
    kelv::file_identity replaced;
    file_sink sink;
    bool committed = false;
};

} // namespace

void fault_injector::arm(std::initializer_list<file_call> calls, int count, fault_mode mode) {
    // Kinds armed earlier are dropped, but call_count runs on: calls() counts from the creation of
    // the injector, hits() from here.
    armed.fill(false);
    for (const file_call call : calls) {
        armed[static_cast<std::size_t>(call)] = true;
    }
    countdown = count;
    persistent = mode == fault_mode::persistent;
    hit_count = 0;
}

bool fault_injector::fails(file_call call) {
    const auto kind = static_cast<std::size_t>(call);
    // Counted before the check, so calls() is right for kinds that are not armed too.
    ++call_count[kind];
    if (!armed[kind]) {
        return false;
    }
    // With a count of 3 the calls take it to 2, 1 and 0, and the third fails. At 0 it stays, so
    // the fault does not come due again; in persistent mode hit_count above 0 makes the later
    // calls fail.
    const bool due = countdown > 0 && --countdown == 0;
    if (due || (persistent && hit_count > 0)) {
        ++hit_count;
        return true;
    }
    return false;
}

std::size_t memory_source::read(std::uint8_t* data, std::size_t size) {
    // The position never passes the end, so the subtraction cannot wrap.
    const std::size_t count = std::min({size, bytes.size() - position, piece});
    std::memcpy(data, bytes.data() + position, count);
    position += count;
    return count;
}

std::unique_ptr<kelv::byte_source> memory_platform::open_input(const std::string& name,
                                                               int& error) {
    // Asked before the name is looked up, so opening a missing file or a folder counts as a call
    // too.
    if (faults.fails(file_call::open)) {
        error = fault_error;
        return nullptr;
    }
    if (folders.contains(name)) {
        error = EISDIR;
        return nullptr;
    }
    const auto link = links.find(name);
    const std::string& own_name = link == links.end() ? name : link->second;
    auto file = files.find(own_name);
    if (file == files.end()) {
        // The map is sorted, so among names that differ only in case the first in sort order is
        // taken.
        file = std::find_if(files.begin(), files.end(), [&own_name](const auto& entry) {
            return kelv::same_ignoring_case(entry.first, own_name);
        });
    }
    if (file == files.end()) {
        error = ENOENT;
        return nullptr;
    }
    // Looked up by the name found, not the name asked for, so a link or another letter case still
    // leads to the open output. Once set, the flag stays set.
    const auto output = open_outputs.find(file->first);
    read_of_open_output =
        read_of_open_output || (output != open_outputs.end() && output->second > 0);
    error = 0;
    return std::make_unique<file_source>(*this, file->second);
}

std::unique_ptr<kelv::byte_sink> memory_platform::create_output(const std::string& name,
                                                                int& error) {
    if (faults.fails(file_call::create)) {
        error = fault_error;
        return nullptr;
    }
    std::string& file = files[name];
    // An existing file is emptied in place: its identity stays, and a source open on it sees the
    // change.
    file.clear();
    error = 0;
    return std::make_unique<file_sink>(*this, file, open_outputs[name]);
}

std::unique_ptr<kelv::replacement_sink> memory_platform::create_replacement(const std::string& name,
                                                                            int& error) {
    if (faults.fails(file_call::create)) {
        error = fault_error;
        return nullptr;
    }
    if (folders.contains(name)) {
        error = EISDIR;
        return nullptr;
    }
    const kelv::file_identity replaced = identity_of(name);
    const std::string temporary = name + ".kelv-tmp";
    // Empties what an entry of this name may still hold.
    files[temporary].clear();
    error = 0;
    return std::make_unique<replacement_file>(*this, temporary, name, replaced);
}

kelv::file_identity memory_platform::identity_of(const std::string& name) const {
    const auto link = links.find(name);
    // Unlike open_input this takes the exact name or a link only, with no search that ignores
    // case.
    const auto file = files.find(link == links.end() ? name : link->second);
    return file == files.end() ? kelv::file_identity{} : identity_of_file(file->second);
}

void memory_platform::console_write(std::string_view text) {
    console_bytes += text.size();
    if (console.size() < console_limit) {
        console.append(text.substr(0, console_limit - console.size()));
    }
    // Trimmed now and then, not at every write: moving the tail for each short line would
    // cost more than the run that writes it.
    console_tail.append(text.substr(text.size() - std::min(text.size(), console_tail_size)));
    // The tail grows to 4096 bytes before it is cut back to its last 64, so it can hold more than
    // 64 at any moment.
    if (console_tail.size() > 64 * console_tail_size) {
        console_tail.erase(0, console_tail.size() - console_tail_size);
    }
}

void memory_platform::diagnostic_write(std::string_view line) {
    diagnostics.append(line);
}

void memory_platform::report_error(std::string_view word, int error) {
    errors.append(word);
    errors.append(": ");
    const char* own = kelv::own_error_reason(error);
    // kelv's own reasons come first; strerror serves the numbers for which there is none.
    errors.append(own != nullptr ? own : std::strerror(error));
    errors.append("\n");
}

kelv::byte_source& memory_platform::console_input() {
    // Made at the first call and kept, so later calls read on from the same position. It views the
    // input string, which must be set before that call and left alone afterwards.
    if (input_source == nullptr) {
        input_source = std::make_unique<memory_source>(input);
    }
    return *input_source;
}

} // namespace kelv_test
