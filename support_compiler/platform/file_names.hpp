// File names as ZEBU handles them and the name operations of the platform.
#pragma once

#include "platform/bytes.hpp"
#include "platform/platform.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zebu {

// The longest name the system of the build takes, without the NUL that its calls add: MAX_PATH
// less one on Windows (the calls are made without the long-path prefix), PATH_MAX less one on
// POSIX.
#ifdef _WIN32
inline constexpr int name_length_limit = 259;
#else
inline constexpr int name_length_limit = 4095;
#endif

// A file name: its bytes and their length, up to name_length_limit bytes, nothing after them.
// Copies move only the bytes of the name.
class File_name {
  public:
    static constexpr int capacity = name_length_limit;

    File_name() = default;
    File_name(const File_name& other) { assign(other.view()); }
    File_name& operator=(const File_name& other) {
        if (this != &other) {
            assign(other.view());
        }
        return *this;
    }
    ~File_name() = default;

    Bytes view() const { return {bytes_.data(), static_cast<std::size_t>(length_)}; }
    // The name as the platform receives it.
    std::string_view text() const { return chars_of(view()); }
    int length() const { return length_; }
    bool empty() const { return length_ == 0; }
    // Replaces the name; false, leaving it unchanged, when the text is longer than a name.
    bool assign(Bytes text) {
        if (text.size() > static_cast<std::size_t>(capacity)) {
            return false;
        }
        std::copy(text.begin(), text.end(), bytes_.begin());
        length_ = static_cast<int>(text.size());
        return true;
    }
    // Adds to the end; false, leaving the name unchanged, when the result is too long.
    bool append(Bytes text) {
        if (text.size() > static_cast<std::size_t>(capacity - length_)) {
            return false;
        }
        std::copy(text.begin(), text.end(), bytes_.begin() + length_);
        length_ += static_cast<int>(text.size());
        return true;
    }
    // Keeps the first length bytes (at most the name's length).
    void cut(int length) { length_ = std::clamp(length, 0, length_); }

  private:
    std::array<std::uint8_t, capacity> bytes_; // the first length_ bytes are the name
    int length_ = 0;
};

// True when the file was deleted.
bool delete_file(Platform& platform, const File_name& name);
bool file_exists(Platform& platform, const File_name& name);
void file_size(Platform& platform, const File_name& name, std::int32_t& size);

// Directory search: first starts a search for the pattern in name, otherwise the last one on
// the same search block goes on. Returns 0 and puts the found name into name; otherwise returns
// the DOS error code. A found name longer than a name gives the code 206, name unchanged (and
// the search can be continued).
constexpr int search_name_too_long = 206;
int find_file(Platform& platform, Directory_search& search, File_name& name, bool first);

// The whole command tail (never cut).
void get_command_tail(Platform& platform, std::vector<std::uint8_t>& tail);

// Adds ".extension" (up to its first blank, at most 3 characters) when the last path component
// has no point (with force: replaces what follows the point), then trim_name. Returns false,
// leaving the name unchanged, when the result would be too long.
bool add_default_extension(File_name& name, Bytes extension, bool force);
// A name as it was typed, made a name of the system: it ends at a NUL, and trailing blanks and
// control characters go.
void trim_name(File_name& name);

// Two names of one file as DOS sees them: equal but for letter case.
bool same_file_name(const File_name& a, const File_name& b);

} // namespace zebu
