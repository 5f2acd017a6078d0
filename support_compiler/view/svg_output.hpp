// Where the text of a drawing goes, piece by piece as it is made: a stream (standard output)
// or a file that is opened only when the first piece arrives, so that a file that turns out
// not to be drawable leaves whatever was at the output name as it was.
#pragma once

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string_view>

namespace zebu {

class Svg_output {
  public:
    Svg_output() = default;
    Svg_output(const Svg_output&) = delete;
    Svg_output& operator=(const Svg_output&) = delete;
    virtual ~Svg_output() = default;

    // Hands on the next piece; false when it (or an earlier piece) could not be written.
    virtual bool write(std::string_view text) = 0;
};

class Stream_output final : public Svg_output {
  public:
    explicit Stream_output(std::ostream& stream) : stream_(stream) {}

    bool write(std::string_view text) override;
    // Flushes the stream; false when anything handed on was not written.
    bool close();

  private:
    std::ostream& stream_;
};

class File_output final : public Svg_output {
  public:
    explicit File_output(std::filesystem::path path) : path_(std::move(path)) {}

    bool write(std::string_view text) override;
    // Closes the file; false when it could not be opened or anything was not written.
    bool close();
    // True once the file was opened (created or truncated).
    bool opened() const { return opened_; }

  private:
    std::filesystem::path path_;
    std::ofstream file_;
    bool opened_ = false;
};

} // namespace zebu
