// What a full disk does to the MSG and VNP sections: each write of a run is failed in turn
// with the fault-injecting platform, and a file-size limit makes ZEBU's writes fail for real.
// A failed write is reported with the file's name, counts as an error, and leaves the support
// file valid, holding the commands up to the last complete one.
#include "driver/file_loop.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <optional>

using namespace zebu_test;

namespace {

const std::string undefined = "--undefined prompt/message--";

std::int32_t i32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

int i16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The texts of messages 1 to the highest number, or nothing when an entry points outside the
// text area the header gives.
std::optional<std::vector<std::string>> decode_messages(const std::string& file) {
    if (file.size() < 14) {
        return std::nullopt;
    }
    const std::int64_t text_start = i32_at(file, 0);
    const std::int64_t text_size = i32_at(file, 4);
    const std::int64_t index_start = i32_at(file, 8);
    const int highest = i16_at(file, 12);
    if (text_start + text_size > static_cast<std::int64_t>(file.size()) ||
        index_start + 4 * highest > text_start) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (int n = 1; n <= highest; ++n) {
        const std::int64_t entry =
            i32_at(file, static_cast<std::size_t>(index_start + 4 * (n - 1)));
        if (entry < 0 || entry + 2 > text_size) {
            return std::nullopt;
        }
        const int length = i16_at(file, static_cast<std::size_t>(text_start + entry));
        if (entry + 2 + length > text_size) {
            return std::nullopt;
        }
        texts.push_back(file.substr(static_cast<std::size_t>(text_start + entry + 2),
                                    static_cast<std::size_t>(length)));
    }
    return texts;
}

// The commands of a vocabulary file in tree order ("index path"), or nothing when a link
// leaves the records the header counts.
std::optional<std::vector<std::string>> decode_commands(const std::string& file) {
    if (file.size() < 16 || file.size() % 16 != 0) {
        return std::nullopt;
    }
    const int next_free = i16_at(file, 10);
    const int records = static_cast<int>(file.size() / 16);
    if (next_free < 2 || next_free - 1 > records) {
        return std::nullopt;
    }
    std::vector<std::string> commands;
    bool valid = true;
    auto walk = [&](auto& self, int record, const std::string& path, int depth) -> void {
        for (; record != 0 && valid;
             record = i16_at(file, static_cast<std::size_t>(record - 1) * 16 + 12)) {
            if (record < 2 || record >= next_free || depth > 20 || commands.size() > 100) {
                valid = false;
                return;
            }
            const std::size_t at = static_cast<std::size_t>(record - 1) * 16;
            std::string word = file.substr(at, 10);
            word.erase(word.find_last_not_of(' ') + 1);
            const std::string command = path + (path.empty() ? "" : " ") + word;
            commands.push_back(std::to_string(i16_at(file, at + 10)) + " " + command);
            self(self, i16_at(file, at + 14), command, depth + 1);
        }
    };
    walk(walk, i16_at(file, 14), "", 0);
    if (!valid) {
        return std::nullopt;
    }
    return commands;
}

// The number of leading items of the reference that the decoded list holds, when it is
// exactly such a beginning (the rest given as filler); -1 otherwise.
int complete_prefix(const std::vector<std::string>& decoded,
                    const std::vector<std::string>& reference, const std::string& filler,
                    bool fixed_size) {
    if (fixed_size && decoded.size() != reference.size()) {
        return -1;
    }
    std::size_t k = 0;
    while (k < decoded.size() && k < reference.size() && decoded[k] == reference[k]) {
        ++k;
    }
    for (std::size_t i = k; i < decoded.size(); ++i) {
        if (decoded[i] != filler) {
            return -1;
        }
    }
    return static_cast<int>(k);
}

class Full_disk : public ::testing::Test {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};

    struct Outcome {
        std::string console;
        int writes = 0;
    };
    // Runs ZEBU X in process, failing the given write (0: none).
    static Outcome run(const std::string& definition, int fail_write) {
        write_file("X.DEF", crlf(definition));
        Test_platform platform{{"X"}};
        platform.fail_write_at = fail_write;
        zebu::run_compiler(platform);
        return {platform.console, platform.writes};
    }
};

const std::string counted = "ZEBU complete,   1 errors detected\r\n";

void expect_reported(const std::string& console, const std::string& name) {
    EXPECT_NE(console.find("\r\nerror writing file " + name + "\r\n"), std::string::npos);
    EXPECT_NE(console.find(counted), std::string::npos);
}

TEST_F(Full_disk, MessageFileKeepsEveryCompleteMessage) {
    std::vector<std::string> reference;
    std::string lines;
    for (int n = 1; n <= 6; ++n) {
        reference.push_back("Message number " + std::to_string(n));
        lines += "MSG " + std::to_string(n) + " '" + reference.back() + "'\n";
    }
    const std::string definition = "BEGIN MSG\nFILE NEW F\n" + lines + "END MSG\nEND\n";
    const int writes = run(definition, 0).writes;
    ASSERT_EQ(writes, 3 + 3 * 6 + 1); // FILE NEW, three per message, the final header
    int last_prefix = 0;
    for (int fail = 1; fail <= writes; ++fail) {
        SCOPED_TRACE("failed write " + std::to_string(fail));
        expect_reported(run(definition, fail).console, "F.MSG");
        if (fail <= 3) {
            continue; // FILE NEW itself did not complete
        }
        const auto texts = decode_messages(read_file("F.MSG"));
        ASSERT_TRUE(texts.has_value());
        const int prefix = complete_prefix(*texts, reference, undefined, true);
        EXPECT_GE(prefix, last_prefix);
        last_prefix = prefix;
    }
    EXPECT_EQ(last_prefix, 6); // a failed final header loses no message
}

TEST_F(Full_disk, VocabularyFileKeepsEveryCompleteCommand) {
    const std::vector<std::string> reference = {
        "10 LINE",         "11 LINE PARALLEL", "12 LINE PARALLEL DISTANCE",
        "13 LINE TANGENT", "20 ARC",           "21 ARC CENTER",
        "30 ERASE"};
    std::string lines;
    for (const std::string& command : reference) {
        lines += "CMD " + command + "\n";
    }
    const std::string definition = "BEGIN VNP\nFILE NEW V\n" + lines + "END VNP\nEND\n";
    const int writes = run(definition, 0).writes;
    // FILE NEW, then per command the record, the header and (unless the header is the link)
    // the link.
    ASSERT_EQ(writes, 1 + 2 + 3 * 6);
    int last_prefix = 0;
    for (int fail = 1; fail <= writes; ++fail) {
        SCOPED_TRACE("failed write " + std::to_string(fail));
        expect_reported(run(definition, fail).console, "V.VNP");
        if (fail == 1) {
            EXPECT_EQ(read_file("V.VNP"), "");
            continue;
        }
        const auto commands = decode_commands(read_file("V.VNP"));
        ASSERT_TRUE(commands.has_value());
        const int prefix = complete_prefix(*commands, reference, "", false);
        ASSERT_EQ(prefix, static_cast<int>(commands->size()));
        EXPECT_GE(prefix, last_prefix);
        last_prefix = prefix;
    }
    EXPECT_EQ(last_prefix, 6);
}

TEST_F(Full_disk, DumpAndListingKeepACleanBeginning) {
    const std::string definition = "BEGIN VNP\nFILE NEW V\nCMD 1 A\nCMD 2 A B\nCMD 3 C\n"
                                   "LIST L.TXT\nDUMP D.TXT\nEND VNP\nEND\n";
    const int writes = run(definition, 0).writes;
    const std::string listing = read_file("L.TXT");
    const std::string dump = read_file("D.TXT");
    std::filesystem::remove("D.TXT");
    const int support_writes = 1 + 2 + 3 + 3; // FILE NEW, A, A B, C
    for (int fail = support_writes + 1; fail <= writes; ++fail) {
        SCOPED_TRACE("failed write " + std::to_string(fail));
        const Outcome platform = run(definition, fail);
        const bool in_listing = read_file("L.TXT") != listing;
        const std::string name = in_listing ? "L.TXT" : "D.TXT";
        const std::string& full = in_listing ? listing : dump;
        const std::string written = read_file(name);
        EXPECT_LT(written.size(), full.size());
        EXPECT_EQ(full.substr(0, written.size()), written);
        expect_reported(platform.console, name);
        // The section stopped: no dump after a failed listing.
        if (in_listing) {
            EXPECT_FALSE(file_present("D.TXT"));
        }
        EXPECT_EQ(decode_commands(read_file("V.VNP")),
                  (std::vector<std::string>{"1 A", "2 A B", "3 C"}));
        std::filesystem::remove("D.TXT");
    }
}

// ZEBU under a file-size limit of 512 bytes, with SIGXFSZ ignored so that the write fails.
Run_result run_limited(const Temp_dir& dir, const std::string& definition) {
    write_file(dir.file("BIG.DEF"), crlf(definition));
    return run_program("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" BIG", ZEBU_PATH},
                       dir.path().string());
}

TEST(File_size_limit, WritesFailForReal) {
    Temp_dir dir;
    std::vector<std::string> reference;
    std::string lines;
    for (int n = 1; n <= 40; ++n) {
        reference.push_back("This is message number " + std::to_string(n) + " of the test");
        lines += "MSG " + std::to_string(n) + " '" + reference.back() + "'\n";
    }
    Run_result run = run_limited(dir, "BEGIN MSG\nFILE NEW BIG\n" + lines + "END MSG\nEND\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.MSG\r\n\r\n\r\n" + counted);
    const std::string messages = read_file(dir.file("BIG.MSG"));
    EXPECT_LE(messages.size(), 512U);
    const auto texts = decode_messages(messages);
    ASSERT_TRUE(texts.has_value());
    EXPECT_GT(complete_prefix(*texts, reference, undefined, true), 5);

    lines.clear();
    for (int n = 1; n <= 40; ++n) {
        lines += "CMD " + std::to_string(n) + " WORD" + std::to_string(n) + "\n";
    }
    run = run_limited(dir, "BEGIN VNP\nFILE NEW BIG\n" + lines + "END VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.VNP\r\n\r\n\r\n" + counted);
    const auto commands = decode_commands(read_file(dir.file("BIG.VNP")));
    ASSERT_TRUE(commands.has_value());
    EXPECT_EQ(commands->size(), 31U); // 512 bytes: the header and 31 words
    EXPECT_EQ(commands->back(), "31 WORD31");

    // A listing of those 31 words is longer than 512 bytes.
    run = run_limited(dir, "BEGIN VNP\nFILE BIG\nLIST BIG.LST\nEND VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.LST\r\n\r\n\r\n" + counted);
    EXPECT_EQ(read_file(dir.file("BIG.LST")).size(), 512U);
}

} // namespace
