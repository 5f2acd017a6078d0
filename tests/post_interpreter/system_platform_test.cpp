// The platform of the real system, POSIX or Win32, on the files of a temporary folder: what it
// reads and writes, its errors, the replacement of an output, file identities and names.
#include "platform/system_platform.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 13 % 256);
    }
    return bytes;
}

const std::uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Everything `source` gives, read in pieces of `piece` bytes.
std::string read_all(kelv::byte_source& source, std::size_t piece) {
    std::string read;
    std::vector<std::uint8_t> buffer(piece);
    for (std::size_t n; (n = source.read(buffer.data(), buffer.size())) > 0;) {
        read.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return read;
}

// A name as std::filesystem takes it (its bytes are UTF-8).
std::filesystem::path utf8_path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

class SystemPlatform : public ::testing::Test {
  protected:
    // The name as the programs get it: UTF-8 bytes, with a slash after the folder.
    std::string name(const std::string& file) const { return dir.path().string() + "/" + file; }
    std::vector<std::string> names_in_folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::u8string name = entry.path().filename().u8string();
            names.emplace_back(name.begin(), name.end());
        }
        return names;
    }

    kelv_test::temp_dir dir;
    kelv::system_platform os;
    int error = -1;
};

TEST_F(SystemPlatform, WritesAndReadsEveryByteInPiecesOfAnySize) {
    // Every byte value, CR and LF among them, stays as it is: files are binary.
    const std::string bytes = pattern(70000) + "\r\n\n\r\x1a" + pattern(300);
    const std::unique_ptr<kelv::byte_sink> sink = os.create_output(name("out.bin"), error);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(error, 0);
    for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 + 1) {
        ASSERT_TRUE(sink->write(bytes_of(bytes) + at, std::min(piece, bytes.size() - at)));
    }
    EXPECT_TRUE(sink->close());
    EXPECT_EQ(kelv_test::read_file(dir / "out.bin"), bytes);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4095}, std::size_t{1} << 17}) {
        const std::unique_ptr<kelv::byte_source> source = os.open_input(name("out.bin"), error);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(read_all(*source, piece), bytes) << piece;
        EXPECT_EQ(source->error(), 0);
    }
    // A second output of the name empties the file first.
    const std::unique_ptr<kelv::byte_sink> again = os.create_output(name("out.bin"), error);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->write(bytes_of("short"), 5));
    EXPECT_TRUE(again->close());
    EXPECT_EQ(kelv_test::read_file(dir / "out.bin"), "short");
}

TEST_F(SystemPlatform, MissingFilesAndFoldersAreRefusedWithTheErrorsTheCallersInspect) {
    std::filesystem::create_directory(dir / "folder");
    kelv_test::write_file(dir / "file", "x");
    EXPECT_EQ(os.open_input(name("missing"), error), nullptr);
    EXPECT_EQ(error, ENOENT);
    // A missing folder, or a file taken as one: "no such file" to the remap file's reader.
    for (const char* path : {"missing/file", "file/file"}) {
        error = 0;
        EXPECT_EQ(os.open_input(name(path), error), nullptr);
        EXPECT_TRUE(error == ENOENT || error == ENOTDIR) << path << ": " << error;
    }
    EXPECT_EQ(os.open_input(name("folder"), error), nullptr);
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(os.create_output(name("folder"), error), nullptr);
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(os.create_replacement(name("folder"), error), nullptr);
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(os.create_output(name("missing/out"), error), nullptr);
    EXPECT_TRUE(error == ENOENT || error == ENOTDIR) << error;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

TEST_F(SystemPlatform, ErrorReasonsAreOneLineOfText) {
    std::vector<int> errors{ENOENT, ENOTDIR, EACCES, EISDIR, ENOSPC};
#ifdef _WIN32
    errors.push_back(kelv::win32_error_base + ERROR_SHARING_VIOLATION);
    // The system's own text, without the period and line end that close it.
    EXPECT_NE(kelv::system_error_text(ENOENT), std::strerror(ENOENT));
#endif
    for (const int number : errors) {
        const std::string text = kelv::system_error_text(number);
        EXPECT_FALSE(text.empty()) << number;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_FALSE(text.ends_with(".")) << text;
    }
}

TEST_F(SystemPlatform, ACommittedReplacementTakesTheTargetsPlaceAndLeavesNoTemporaryFile) {
    kelv_test::write_file(dir / "J.nc2", "previous output");
    int open_error = 0;
    const kelv::file_identity old_id = os.open_input(name("J.nc2"), open_error)->identity();
    const std::unique_ptr<kelv::replacement_sink> sink =
        os.create_replacement(name("J.nc2"), error);
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(kelv::same_file(sink->replaced_identity(), old_id));
    EXPECT_FALSE(kelv::same_file(sink->identity(), old_id));
    EXPECT_TRUE(sink->write(bytes_of("G1 X1\r\n"), 7));
    EXPECT_EQ(kelv_test::read_file(dir / "J.nc2"), "previous output"); // until the commit
    EXPECT_EQ(names_in_folder().size(), 2u);                           // and the temporary one
    EXPECT_TRUE(sink->commit());
    EXPECT_EQ(kelv_test::read_file(dir / "J.nc2"), "G1 X1\r\n");
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"J.nc2"});
    // A target that does not exist yet is made; its replaced identity is unknown.
    const std::unique_ptr<kelv::replacement_sink> fresh =
        os.create_replacement(name("N.nc2"), error);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->replaced_identity().known);
    EXPECT_TRUE(fresh->write(bytes_of("new"), 3));
    EXPECT_TRUE(fresh->commit());
    EXPECT_EQ(kelv_test::read_file(dir / "N.nc2"), "new");
}

TEST_F(SystemPlatform, AReplacementNotCommittedOrFailingLeavesTheTargetAsItWas) {
    kelv_test::write_file(dir / "J.nc2", "previous output");
    {
        const std::unique_ptr<kelv::replacement_sink> sink =
            os.create_replacement(name("J.nc2"), error);
        ASSERT_NE(sink, nullptr);
        EXPECT_TRUE(sink->write(bytes_of("half"), 4));
    } // dropped: the run stopped
    EXPECT_EQ(kelv_test::read_file(dir / "J.nc2"), "previous output");
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"J.nc2"});

    // The rename fails: the target became a folder holding a file after the output began.
    const std::unique_ptr<kelv::replacement_sink> sink = os.create_replacement(name("D"), error);
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->write(bytes_of("lost"), 4));
    std::filesystem::create_directory(dir / "D");
    kelv_test::write_file(dir / "D" / "kept", "kept");
    EXPECT_FALSE(sink->commit());
    EXPECT_EQ(kelv_test::read_file(dir / "D" / "kept"), "kept");
    std::vector<std::string> names = names_in_folder();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"D", "J.nc2"})); // no temporary file left
}

TEST_F(SystemPlatform, OneFileHasOneIdentityUnderEverySpellingOfItsName) {
    std::filesystem::create_directory(dir / "sub");
    kelv_test::write_file(dir / "sub" / "F.txt", "f");
    kelv_test::write_file(dir / "sub" / "G.txt", "g");
    const std::string base = dir.path().string();
    std::vector<std::string> spellings{base + "/sub/F.txt", base + "/sub/./F.txt",
                                       base + "/sub/../sub/F.txt"};
#ifdef _WIN32
    // Backslashes and slashes alike separate folders; letter case does not count.
    spellings.push_back(base + "\\sub\\F.txt");
    spellings.push_back(base + "\\SUB/f.TXT");
#endif
    const std::unique_ptr<kelv::byte_source> first = os.open_input(spellings[0], error);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->identity().known);
    for (const std::string& spelling : spellings) {
        const std::unique_ptr<kelv::byte_source> other = os.open_input(spelling, error);
        ASSERT_NE(other, nullptr) << spelling;
        EXPECT_TRUE(kelv::same_file(first->identity(), other->identity())) << spelling;
    }
    const std::unique_ptr<kelv::byte_source> g = os.open_input(base + "/sub/G.txt", error);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(kelv::same_file(first->identity(), g->identity()));
}

TEST_F(SystemPlatform, NamesAreUtf8AndComeBackAsWritten) {
    const std::string file = "Gr\xc3\xb6\xc3\x9f"
                             "e-\xc3\xb1-\xe2\x82\xac-\xf0\x9f\x94\xa7.nc2"; // Größe-ñ-€-🔧.nc2
    const std::unique_ptr<kelv::byte_sink> sink = os.create_output(name(file), error);
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->write(bytes_of("data"), 4));
    EXPECT_TRUE(sink->close());
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{file});
    EXPECT_EQ(kelv_test::read_file(dir.path() / utf8_path(file)), "data");
    const std::unique_ptr<kelv::byte_source> source = os.open_input(name(file), error);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(read_all(*source, 16), "data");
#ifdef _WIN32
    // A name that is no UTF-8 text is refused, not guessed at.
    EXPECT_EQ(os.create_output(name("bad-\xff.nc2"), error), nullptr);
    EXPECT_NE(error, 0);
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{file});
#endif
}

} // namespace
