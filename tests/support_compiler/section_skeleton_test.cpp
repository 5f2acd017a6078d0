// The section skeleton, the dispatcher and the file loop with a small section of the tests' own
// (type word TEST, extension TST): FILE, END, ECHO, DUMP frame, first pass, finish, size lines,
// over-long input, the end of the file inside a section and the program stop.
#include "driver/dispatcher.hpp"
#include "driver/file_loop.hpp"
#include "skeleton/section_skeleton.hpp"
#include "test_support.hpp"
#include "text/console.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"

#include <gtest/gtest.h>

using namespace zebu;
using namespace zebu_test;

namespace {

// File: 16-bit count planned by the first pass, 16-bit count stored, then records of a length
// byte and the text.
class Test_section final : public Section_compiler {
  public:
    // Sets what the skeleton does around the content: first_pass sends the lines through
    // first_pass_line before content_command sees them, size_lines has print_size_lines called,
    // and TST is added to a bare name, so FILE NEW out makes out.TST.
    static constexpr Section_description description{
        .type_word = "TEST", .default_extension = "TST", .first_pass = true, .size_lines = true};
    using Section_compiler::Section_compiler;

    // Counts the PUT lines of the whole section, whatever file they go to: in
    // MissingFileStopsTheProgram keep.TST plans 2 though only one PUT reaches it. Other words pass
    // without complaint, since unknown commands are reported in the second pass, from
    // content_command.
    Command_result first_pass_line(Compiler_state&, Section_line& line) override {
        planned_ += is_keyword(line.word_text(), "PUT") ? 1 : 0;
        return Command_result::next_line;
    }
    // Handles only STOP and PUT. not_a_command hands any other word back to the skeleton, which
    // prints "Unknown command" and finishes the section.
    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (is_keyword(line.word_text(), "STOP")) {
            print_direct(state, "stopping\r\n");
            // finish ends only this section; the request in state is what keeps the file loop from
            // going on to the next definition file.
            request_program_stop(state);
            return Command_result::finish;
        }
        if (!is_keyword(line.word_text(), "PUT")) {
            return Command_result::not_a_command;
        }
        // The 200 bytes set the longest text, so the length always fits the one length byte of a
        // record. Two joined lines of 150 characters are too long.
        std::array<std::uint8_t, 200> text{};
        int length = 0;
        // Joins the quoted and plain parts and the continuation lines into one text: 'a b' c gives
        // the four bytes "a bc", and x continued by y gives "xy".
        if (const Read_result read = collect_text(state, line, text, length);
            read != Read_result::ok) {
            return too_long_result(read);
        }
        const std::uint8_t size = static_cast<std::uint8_t>(length);
        put(end_, Bytes(&size, 1));
        put(end_ + 1, first_bytes(text, length));
        // Moves past the length byte and the text: from 4, "a bc" takes end_ to 9 and "xy" to 12,
        // the size of the file. An empty text still takes its length byte, so end_ moves by 1.
        end_ += 1 + length;
        ++items_;
        return Command_result::next_line;
    }
    // One section may open several files, so the item count and the write position start again
    // here, while planned_ keeps the section's total. The stored count stays 0 until
    // write_final_header.
    Command_result start_new_file(Compiler_state&) override {
        items_ = 0;
        end_ = 4;
        const std::array<std::uint8_t, 4> header{static_cast<std::uint8_t>(planned_), 0, 0, 0};
        put(0, header);
        return Command_result::next_line;
    }
    // Sets items_ and end_ so that the next PUT appends. The planned count in the file is left as
    // it was, so a file made with two PUTs and given a third later holds 2 and 3.
    Command_result start_existing_file(Compiler_state& state) override {
        std::array<std::uint8_t, 4> header{};
        // Without the whole header there is no stored count to go on from, so the file is given up
        // before anything is changed.
        if (read_record(support_file_, 0, header) != File_status::ok) {
            print_direct(state, "short file\r\n");
            return Command_result::finish_with_error;
        }
        items_ = header[2];
        std::int32_t size = 0;
        file_size(state.platform, support_file_name(), size);
        // Records run to the end of the file, so its size is the place of the next one: with 12
        // bytes, the record of "z" takes bytes 12 and 13.
        end_ = size;
        return Command_result::next_line;
    }
    // Fills in bytes 2 and 3, which start_new_file left at zero. The error cases expect the right
    // count here too, so it must also be written when a section finishes early.
    void write_final_header(Compiler_state&) override {
        const std::array<std::uint8_t, 2> count{static_cast<std::uint8_t>(items_), 0};
        put(2, count);
    }
    void print_size_lines(Compiler_state& state) override {
        print_number_line(state, "Items:", items_, Console_route::silenceable);
    }
    // Walks the records from the end of the header, stepping by each length byte, and writes each
    // as a PUT command. The BEGIN, FILE NEW and END lines around them come from the skeleton.
    bool write_dump_content(Compiler_state&, File_record& dump) override {
        std::int32_t at = 4;
        for (int i = 0; i < items_; ++i) {
            // Larger than the longest record because quote_text lengthens the text in place: the 8
            // characters of say "hi" become 18.
            std::array<std::uint8_t, 300> text{};
            read_record(support_file_, at, Byte_buffer(text).first(1));
            // Must be taken before the next read, which puts the text over the length byte in
            // text[0].
            const int length = text[0];
            if (length > 0) {
                read_record(support_file_, at + 1,
                            Byte_buffer(text).first(static_cast<std::size_t>(length)));
            }
            // A copy, because quoting changes it; the step to the next record needs the length as
            // stored.
            int quoted = length;
            quote_text(text, quoted);
            write_dump_text(dump, "PUT ");
            write_dump_line(dump, first_bytes(text, quoted));
            at += 1 + length;
        }
        return true;
    }

  private:
    // Drops the status of the write on purpose: FailedWritesStopTheSectionWhateverTheSectionChecks
    // needs a section that does not look at it. Empty bytes are skipped, so an empty text writes
    // only its length byte.
    void put(std::int32_t position, Bytes bytes) {
        if (!bytes.empty()) {
            write_record(support_file_, position, bytes);
        }
    }
    // Not set back by any method here. The tests rely on each BEGIN TEST starting with a new
    // object, or FILE NEW without a PUT would not store 0.
    int planned_ = 0;
    int items_ = 0;
    // Where the next record goes; 4 is the first byte after the header.
    std::int32_t end_ = 4;
};

const std::array<Section_table_entry, 2> test_table{{
    {"MSG", nullptr}, // a section whose compiler is not built
    {"TEST", compile_section<Test_section>},
}};

class Skeleton : public ::testing::Test {
  protected:
    // The order matters: inside is built from the path of dir and state from platform, and they
    // are torn down in reverse. All compile calls of a test share state, so flags such as
    // silent_flag stay set between them.
    Temp_dir dir;
    In_folder inside{dir.path()};
    Test_platform platform;
    Compiler_state state{platform};

    // Dispatches a definition file; returns the error flag.
    int compile(const std::string& text, bool echo = false) {
        open_definition(state, "in.def", crlf(text));
        // Set on every call, so that an ECHO OFF in one definition does not carry over to the
        // next.
        state.echo_flag = echo;
        // Starts as true, so a run passes as free of errors only if the dispatcher clears the flag
        // itself.
        bool error_flag = true;
        dispatch_definition_file(state, test_table, file_name("in.def"), error_flag);
        close_file(state.definition_file);
        return error_flag ? 1 : 0;
    }

    // Each command names the definition file in.def; the message names it as the command does.
    void expect_definition_file_kept(const std::vector<std::string>& commands) {
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            platform.console.clear();
            const std::string text = "BEGIN TEST\n" + command + "\nEND TEST\nEND\n";
            EXPECT_EQ(compile(text), 1);
            std::string name = command.substr(command.rfind(' ') + 1);
            // Matches only at the start, so FILE in.def is caught while FILE NEW in.def keeps the
            // spelling of the command.
            if (command.rfind("FILE in", 0) == 0) {
                name = "IN.DEF"; // FILE names an existing file in capitals, as it was read
            }
            EXPECT_EQ(platform.console,
                      "\r\noutput would replace the definition file " + name + "\r\n");
            EXPECT_EQ(read_file("in.def"), crlf(text));
        }
    }
};

TEST_F(Skeleton, FileNewWithFirstPassContentAndFinalHeader) {
    EXPECT_EQ(compile("BEGIN test\nfile new out\nPUT 'a b' c\nput x \\\n  y\nEND TEST\nEND\n"), 0);
    // The length is given because the text holds zero bytes. The literal is split after \x04,
    // since the "a" that follows would otherwise be read as another hex digit.
    EXPECT_EQ(read_file("out.TST"), std::string("\x02\0\x02\0\x04"
                                                "a bc\x02xy",
                                                12));
    EXPECT_EQ(platform.console, "");
    // Changing the existing file appends; FILE without NEW names it in capitals.
    EXPECT_EQ(compile("BEGIN TEST\nFILE out\nPUT z\nEND TEST\nEND\n"), 0);
    EXPECT_EQ(read_file("out.TST"), std::string("\x02\0\x03\0\x04"
                                                "a bc\x02xy\x01z",
                                                14));
    // FILE NEW deletes the old file first.
    EXPECT_EQ(compile("BEGIN TEST\nFILE NEW out\nEND TEST\nEND\n"), 0);
    EXPECT_EQ(read_file("out.TST"), std::string("\0\0\0\0", 4));
}

TEST_F(Skeleton, ErrorsFinishTheSectionWithTheFileConsistent) {
    struct Case {
        const char* name;
        std::string text;
        bool echo;
        std::string console;
        std::string file; // e.TST afterwards: planned count, stored count, records
    };
    const std::string one_item("\x01\0\x01\0\x01"
                               "a",
                               6);
    const std::string long_line(section_line_capacity + 1, 'x');
    // Each text has an error, so each must return 1. The file shows how far the section got: for
    // the over-long text both PUTs were planned but one was stored, hence the counts 2 and 1.
    const std::vector<Case> cases = {
        {"wrong END word", "BEGIN TEST\nFILE NEW e\nPUT a\nEND MSG\nEND\n", 0,
         "\r\n\"TEST\" word expected\r\n", one_item},
        {"unknown command", "BEGIN TEST\nFILE NEW e\nPUT a\nBOGUS 1\n", 0,
         "\r\nUnknown command BOGUS\r\n", one_item},
        {"bad ECHO word", "BEGIN TEST\nFILE NEW e\nPUT a\nECHO LOUD\n", 0,
         "\r\nUnknown command LOUD\r\n", one_item},
        {"end of file inside the section", "BEGIN TEST\nFILE NEW e\nPUT a\n", 0,
         "\r\nUnknown command \r\n", one_item},
        {"over-long line: rejected in the first pass, nothing written",
         "BEGIN TEST\nFILE NEW e\nPUT a\n" + long_line + "\nEND TEST\n", 0,
         "\r\nline too long at line number     4\r\n", ""},
        {"over-long text",
         "BEGIN TEST\nFILE NEW e\nPUT a\nPUT " + std::string(150, 'y') + " \\\n" +
             std::string(150, 'z') + "\nEND TEST\n",
         0, "\r\ntext too long at line number     5\r\n",
         std::string("\x02\0\x01\0\x01"
                     "a",
                     6)},
        {"echo on: reports follow the echoed line", "BEGIN TEST\nFILE NEW e\nPUT a\nEND X\n", 1,
         "BEGIN TEST\r\nFILE NEW e\r\nPUT a\r\nEND X\r\n\"TEST\" word expected\r\n"
         "\r\nItems:     1\r\n\r\n\r\n",
         one_item},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.console.clear();
        EXPECT_EQ(compile(c.text, c.echo), 1);
        EXPECT_EQ(platform.console, c.console);
        EXPECT_EQ(read_file("e.TST"), c.file);
        // The over-long line case expects no bytes, so a file left by the case before it would
        // make it fail.
        std::filesystem::remove("e.TST");
    }
}

TEST_F(Skeleton, SizeLinesOnlyWithEchoOnAndNotSilent) {
    EXPECT_EQ(compile("BEGIN TEST\nFILE NEW s\nPUT a\nEND TEST\nEND\n", 1), 0);
    EXPECT_NE(platform.console.find("END TEST\r\n\r\nItems:     1\r\n\r\n\r\nEND\r\n"),
              std::string::npos);
    platform.console.clear();
    // The flag counts as it stands at the end of the section, so ECHO OFF before END TEST is
    // enough to drop the size lines.
    EXPECT_EQ(compile("BEGIN TEST\nFILE NEW s\nPUT a\nECHO OFF\nEND TEST\nEND\n", 1), 0);
    EXPECT_EQ(platform.console.find("Items:"), std::string::npos);
    platform.console.clear();
    state.silent_flag = true;
    EXPECT_EQ(compile("BEGIN TEST\nFILE NEW s\nPUT a\nEND TEST\nEND\n", 1), 0);
    EXPECT_EQ(platform.console, "");
    state.silent_flag = false;
    // No file open: nothing printed.
    EXPECT_EQ(compile("BEGIN TEST\nEND TEST\nEND\n", 1), 0);
    EXPECT_EQ(platform.console, crlf("BEGIN TEST\nEND TEST\nEND\n"));
}

TEST_F(Skeleton, DumpWritesTheFrameAndRebuildsTheFile) {
    EXPECT_EQ(compile("BEGIN TEST\nDUMP empty.txt\nFILE NEW d\nPUT 'say \"hi\"'\nPUT x\n"
                      "DUMP d.txt\nEND TEST\nEND\n"),
              0);
    EXPECT_EQ(read_file("empty.txt"), crlf("\nEND\n"));
    EXPECT_EQ(read_file("d.txt"), crlf("\nBEGIN TEST\n\nFILE NEW NEW.TST\n\n"
                                       "PUT \"say \"'\"'\"hi\"'\"'\"\"\nPUT \"x\"\n"
                                       "\nEND TEST\n\n\nEND\n"));
    // The dump is a definition file that rebuilds the support file.
    open_definition(state, "d.txt", read_file("d.txt"));
    // compile() does not fit here: it turns line ends into CR LF, which the dump already has, and
    // always reads in.def.
    bool error_flag = true;
    dispatch_definition_file(state, test_table, file_name("d.txt"), error_flag);
    close_file(state.definition_file);
    EXPECT_FALSE(error_flag);
    // Equal to the header as well: the dump has one PUT per stored record, so planned and stored
    // counts are both 2 in each file.
    EXPECT_EQ(read_file("NEW.TST"), read_file("d.TST"));
}

TEST_F(Skeleton, MissingFileStopsTheProgram) {
    // A missing file sets the stop request, not the error flag, so compile returns 0. keep.TST was
    // finished before the failed open and so has its final count of 1.
    EXPECT_EQ(compile("BEGIN TEST\nFILE NEW keep\nPUT a\nFILE absent\nPUT b\nEND TEST\nEND\n"), 0);
    EXPECT_TRUE(state.stop_requested);
    EXPECT_EQ(platform.console, "\r\nCan not find file ABSENT.TST\r\n");
    EXPECT_EQ(read_file("keep.TST"), std::string("\x02\0\x01\0\x01"
                                                 "a",
                                                 6));
}

TEST_F(Skeleton, SectionWordsWithoutCompilerAreUnknown) {
    EXPECT_EQ(compile("BEGIN msg\nEND MSG\nEND\n"), 1);
    EXPECT_EQ(platform.console, "\r\nUnknown command MSG\r\n");
}

TEST_F(Skeleton, FailedWritesStopTheSectionWhateverTheSectionChecks) {
    // The test section ignores the status of its writes; the skeleton still stops it. Every
    // write of the run is failed in turn.
    const std::string text = "BEGIN TEST\nFILE NEW w\nPUT a\nPUT b\nDUMP w.txt\nEND TEST\nEND\n";
    int runs = 0;
    // Has no bound of its own: at grows until a run has fewer writes than that and the fault is
    // not hit. With seven writes, the eighth pass must succeed and leaves the loop.
    for (int at = 1;; ++at) {
        SCOPED_TRACE(at);
        platform.console.clear();
        const int before = platform.calls(Fault_call::write);
        platform.inject({Fault_call::write, at});
        const int hits_before = platform.faults_hit();
        // Taken before each run, because a fault in the dump may still let w.TST be replaced,
        // which changes what the next run must keep.
        const std::string old_file = read_file("w.TST");
        const int error = compile(text);
        if (platform.faults_hit() == hits_before) {
            EXPECT_EQ(error, 0);
            break;
        }
        ++runs;
        EXPECT_EQ(error, 1);
        const bool in_dump = platform.console == "\r\nerror writing file w.txt\r\n";
        if (!in_dump) {
            EXPECT_EQ(platform.console, "\r\nerror writing file w.TST\r\n");
            EXPECT_EQ(read_file("w.TST"), old_file); // not replaced
        }
        // After the failed write only the rest of that command (a PUT writes twice), the
        // final header and the rollback (the page written back, the cut and the sync) are
        // written.
        EXPECT_LE(platform.calls(Fault_call::write) - before - at, 5);
    }
    // The dump's write-back at its close; at the support file's close the journal's header,
    // its record of the page and its sync, the write-back, the cut and the file's sync.
    EXPECT_EQ(runs, 7);
    // The last fault was never reached and would otherwise stay pending.
    platform.inject({});
}

TEST_F(Skeleton, OutputNeverTakesThePlaceOfTheDefinitionFile) {
    expect_definition_file_kept(
        {"DUMP in.def", "DUMP IN.DEF", "DUMP .\\in.def", "FILE NEW in.def", "FILE in.def"});
}

TEST_F(Skeleton, OutputNeverTakesThePlaceOfTheDefinitionFileThroughALink) {
    std::error_code error;
    std::filesystem::create_symlink("in.def", "link.def", error);
    if (error) {
        GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    }
    expect_definition_file_kept({"DUMP link.def", "FILE NEW Link.Def"});
}

TEST_F(Skeleton, FileNamesMustBeGiven) {
    for (const std::string command : {"FILE NEW", "FILE", "DUMP"}) {
        SCOPED_TRACE(command);
        platform.console.clear();
        EXPECT_EQ(compile("BEGIN TEST\nFILE NEW s\n" + command + "\nEND TEST\nEND\n"), 1);
        EXPECT_EQ(platform.console, "\r\nfile name expected at line number     3\r\n");
    }
}

TEST_F(Skeleton, ReadOnlySupportFileIsDumpedButNotChanged) {
    EXPECT_EQ(compile("BEGIN TEST\nFILE NEW ro\nPUT a\nEND TEST\nEND\n"), 0);
    const std::string before = read_file("ro.TST");
    // In capitals, because FILE without NEW opens ro.TST under the name RO.TST.
    platform.read_only_names = {"RO.TST"};
    EXPECT_EQ(compile("BEGIN TEST\nFILE ro\nDUMP d.txt\nEND TEST\nEND\n"), 0);
    EXPECT_NE(read_file("d.txt").find("PUT \"a\""), std::string::npos);
    EXPECT_EQ(platform.console, "");
    EXPECT_EQ(read_file("ro.TST"), before);
    EXPECT_EQ(compile("BEGIN TEST\nFILE ro\nPUT b\nEND TEST\nEND\n"), 1);
    EXPECT_EQ(platform.console, "\r\nerror writing file RO.TST\r\n");
    EXPECT_EQ(read_file("ro.TST"), before);
    EXPECT_EQ(files_worked_on(), std::vector<std::string>{}); // read in place, never copied
}

TEST_F(Skeleton, FileLoopHonoursTheProgramStop) {
    write_file("a.def", crlf("BEGIN TEST\nSTOP\nEND TEST\nEND\n"));
    write_file("b.def", crlf("BEGIN TEST\nFILE NEW b\nEND TEST\nEND\n"));
    // Both names are given to one run, so b.TST would appear if the loop went on after the stop in
    // the first file.
    Test_platform run{{"A", "B"}};
    run_compiler(run, test_table);
    EXPECT_NE(run.console.find("stopping\r\nStop - Program terminated.\r\n"), std::string::npos);
    EXPECT_EQ(run.console.find("ZEBU complete"), std::string::npos);
    EXPECT_FALSE(file_present("b.TST"));
}

} // namespace

namespace {

// A word is made a name up to the length the system takes, never cut.
TEST(Skeleton_names, MakeFileNameTakesNamesUpToTheSystemLimit) {
    const std::size_t limit = File_name::capacity;
    struct Case {
        std::string word;
        std::string_view extension;
        Extension_rule rule;
        bool made;
        std::string name; // when made
    };
    // The limit counts the extension with its dot: limit - 4 characters and ".MSG" just fit, limit
    // - 3 are one too many. In the last case the word itself fits with ".X", but not once that is
    // replaced by ".DIF".
    const std::vector<Case> cases = {
        {"menus", "MSG", Extension_rule::add_when_missing, true, "menus.MSG"},
        {"menus.txt  ", "MSG", Extension_rule::add_when_missing, true, "menus.txt"},
        {"menus.txt", "DIF", Extension_rule::replace, true, "menus.DIF"},
        {"out.dmp ", "", Extension_rule::add_when_missing, true, "out.dmp"},
        {std::string(limit, 'N'), "", Extension_rule::add_when_missing, true,
         std::string(limit, 'N')},
        {std::string(limit + 1, 'N'), "", Extension_rule::add_when_missing, false, ""},
        {std::string(limit - 4, 'N'), "MSG", Extension_rule::add_when_missing, true,
         std::string(limit - 4, 'N') + ".MSG"},
        {std::string(limit - 3, 'N'), "MSG", Extension_rule::add_when_missing, false, ""},
        {std::string(limit - 3, 'N') + ".X", "DIF", Extension_rule::replace, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.size());
        File_name name = file_name("before");
        EXPECT_EQ(make_file_name(text_of(c.word), c.extension, name, c.rule), c.made);
        if (c.made) {
            EXPECT_EQ(name.text(), c.name);
        }
    }
}

TEST(Console, ErrorMessagesIgnoreTheSilentFlag) {
    Test_platform platform;
    Compiler_state state{platform};
    state.silent_flag = true;
    // Seven digits, one more than the six columns numbers are padded to: the number must come out
    // whole, directly after the text, while -5 gets four blanks before it.
    state.line_counter = 1234567;
    print_number_line(state, "invalid message number", 0, Console_route::direct);
    print_number_line(state, "Items:", 3, Console_route::silenceable);
    print_word_expected(state, "MSG");
    report_command_error(state, text_of("X"));
    // A warning obeys the silent flag, unlike the error messages around it, so the expected output
    // has no trace of it or of the "Items:" line.
    Console_message(state, Message_kind::warning).text("a warning").line_end().end();
    EXPECT_EQ(platform.console,
              "invalid message number     0\r\n\"MSG\" word expected\r\nUnknown command X\r\n");
    state.silent_flag = false;
    state.echo_flag = true;
    platform.console.clear();
    print_error_at_line(state, "t");
    print_number_line(state, "size:", -5, Console_route::silenceable);
    EXPECT_EQ(platform.console, "t at line number1234567\r\nsize:    -5\r\n");
}

} // namespace
