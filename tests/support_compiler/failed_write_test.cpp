// What a full disk does to the MSG and VNP sections: each write of a run is failed in turn
// with the fault-injecting platform, and a file-size limit makes ZEBU's writes fail for real.
// A failed write is reported with the file's name, counts as an error, and leaves the support
// file valid, holding the commands up to the last complete one.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

const std::string undefined = "--undefined prompt/message--";

class Full_disk : public ::testing::Test {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};

    // Writes X.DEF; the runs compile it with "ZEBU X".
    static void define(const std::string& definition) { write_file("X.DEF", crlf(definition)); }
};

const std::vector<std::string> arguments{"X"};
const std::string one_error = "ZEBU complete,   1 errors detected\r\n";

std::string message_definition(std::vector<std::string>& reference) {
    std::string lines;
    for (int n = 1; n <= 6; ++n) {
        reference.push_back("Message number " + std::to_string(n));
        lines += "MSG " + std::to_string(n) + " '" + reference.back() + "'\n";
    }
    return "BEGIN MSG\nFILE NEW F\n" + lines + "END MSG\nEND\n";
}

const std::vector<std::string> command_reference = {
    "10 LINE",       "11 LINE PARALLEL", "12 LINE PARALLEL DISTANCE", "13 LINE TANGENT", "20 ARC",
    "21 ARC CENTER", "30 ERASE"};

std::string command_definition() {
    std::string lines;
    for (const std::string& command : command_reference) {
        lines += "CMD " + command + "\n";
    }
    return "BEGIN VNP\nFILE NEW V\n" + lines + "END VNP\nEND\n";
}

TEST_F(Full_disk, MessageFileKeepsEveryCompleteMessage) {
    std::vector<std::string> reference;
    define(message_definition(reference));
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        int last_prefix = 0;
        bool decoded_any = false;
        const int runs =
            sweep_faults(arguments, Fault_call::write, mode, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE("failed write " + std::to_string(at));
                expect_reported(run.console, "F.MSG");
                // Until FILE NEW has written the header, index and undefined text, the file is
                // not yet a message file.
                const auto texts = decode_messages(read_file("F.MSG"));
                if (!texts.has_value() || texts->empty()) {
                    EXPECT_FALSE(decoded_any);
                    return;
                }
                decoded_any = true;
                const int prefix = complete_prefix(*texts, reference, undefined, true);
                EXPECT_GE(prefix, last_prefix);
                last_prefix = prefix;
            });
        EXPECT_GT(runs, 6);
        EXPECT_EQ(last_prefix, 6); // a failed final header loses no message
    }
}

TEST_F(Full_disk, VocabularyFileKeepsEveryCompleteCommand) {
    define(command_definition());
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        int last_prefix = 0;
        const int runs =
            sweep_faults(arguments, Fault_call::write, mode, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE("failed write " + std::to_string(at));
                expect_reported(run.console, "V.VNP");
                const std::string file = read_file("V.VNP");
                if (file.empty()) {
                    EXPECT_EQ(at, 1); // only FILE NEW's header write leaves nothing
                    return;
                }
                const auto commands = decode_commands(file);
                ASSERT_TRUE(commands.has_value());
                const int prefix = complete_prefix(*commands, command_reference, "", false);
                ASSERT_EQ(prefix, static_cast<int>(commands->size()));
                EXPECT_GE(prefix, last_prefix);
                last_prefix = prefix;
            });
        EXPECT_GT(runs, 7);
        EXPECT_EQ(last_prefix, 6);
    }
}

TEST_F(Full_disk, DumpAndListingKeepACleanBeginning) {
    define("BEGIN VNP\nFILE NEW V\nCMD 1 A\nCMD 2 A B\nCMD 3 C\n"
           "LIST L.TXT\nDUMP D.TXT\nEND VNP\nEND\n");
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const std::string listing = read_file("L.TXT");
    const std::string dump = read_file("D.TXT");
    std::filesystem::remove("D.TXT");
    const std::vector<std::string> commands{"1 A", "2 A B", "3 C"};
    int text_failures = 0;
    sweep_faults(arguments, Fault_call::write, Fault_mode::once, [&](int at, const Zebu_run& run) {
        SCOPED_TRACE("failed write " + std::to_string(at));
        if (decode_commands(read_file("V.VNP")) != commands) {
            return; // a write of the support file failed: the vocabulary tests cover it
        }
        ++text_failures;
        const bool in_listing = read_file("L.TXT") != listing;
        const std::string name = in_listing ? "L.TXT" : "D.TXT";
        const std::string& full = in_listing ? listing : dump;
        const std::string written = read_file(name);
        EXPECT_LT(written.size(), full.size());
        EXPECT_EQ(full.substr(0, written.size()), written);
        expect_reported(run.console, name);
        // The section stopped: no dump after a failed listing.
        if (in_listing) {
            EXPECT_FALSE(file_present("D.TXT"));
        }
        std::filesystem::remove("D.TXT");
    });
    EXPECT_GT(text_failures, 5);
}

// Creating or opening a file that fails is reported, counts as an error, and leaves what the
// earlier sections wrote.
TEST_F(Full_disk, FilesThatCannotBeOpenedOrCreated) {
    define("BEGIN MSG\nFILE NEW F\nMSG 1 one\nEND MSG\n"
           "BEGIN VNP\nFILE NEW V\nCMD 1 A\nDUMP D.TXT\nEND VNP\nEND\n");
    for (const Fault_call call : {Fault_call::create, Fault_call::open}) {
        const int runs =
            sweep_faults(arguments, call, Fault_mode::once, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE(at);
                EXPECT_NE(run.console.find("error opening file "), std::string::npos)
                    << run.console;
                // The definition file itself is skipped without an error.
                const bool definition =
                    run.console.find("error opening file X.DEF") != std::string::npos;
                EXPECT_NE(run.console.find(definition ? summary("no") : "\r\n" + one_error),
                          std::string::npos);
            });
        EXPECT_GT(runs, 0);
    }
}

// ZEBU under a file-size limit of 512 bytes, with SIGXFSZ ignored so that the write fails.
Run_result run_limited(const Temp_dir& dir, const std::string& definition) {
    write_file(dir.file("BIG.DEF"), crlf(definition));
    Run_result run =
        run_program("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" BIG", ZEBU_PATH},
                    dir.path().string());
    run.output = crlf(run.output); // as run_zebu gives it
    return run;
}

TEST(File_size_limit, WritesFailForReal) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit of a process (ulimit -f)";
#endif
    Temp_dir dir;
    std::vector<std::string> reference;
    std::string lines;
    for (int n = 1; n <= 40; ++n) {
        reference.push_back("This is message number " + std::to_string(n) + " of the test");
        lines += "MSG " + std::to_string(n) + " '" + reference.back() + "'\n";
    }
    Run_result run = run_limited(dir, "BEGIN MSG\nFILE NEW BIG\n" + lines + "END MSG\nEND\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.MSG\r\n\r\n\r\n" + one_error);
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
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.VNP\r\n\r\n\r\n" + one_error);
    const auto commands = decode_commands(read_file(dir.file("BIG.VNP")));
    ASSERT_TRUE(commands.has_value());
    EXPECT_EQ(commands->size(), 31U); // 512 bytes: the header and 31 words
    EXPECT_EQ(commands->back(), "31 WORD31");

    // A listing of those 31 words is longer than 512 bytes.
    run = run_limited(dir, "BEGIN VNP\nFILE BIG\nLIST BIG.LST\nEND VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.LST\r\n\r\n\r\n" + one_error);
    EXPECT_EQ(read_file(dir.file("BIG.LST")).size(), 512U);
}

} // namespace
