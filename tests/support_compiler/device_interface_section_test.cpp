// The DDIF section through the built ZEBU: the file named after the definition file, FILE
// names with the extension replaced, DUMP and its round trip.
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

// Covers an entry without text (12), a number too large for one byte (300), and semicolons that
// must stay part of the text.
const std::string plotter = "BEGIN DDIF\n1 HP7475\n7 pen up\n12\n300 PA;PD;\nEND DDIF\nEND\n";
const std::string plotter_file =
    items_file(item(1, "HP7475") + item(7, "pen up") + item(12, "") + item(300, "PA;PD;"));

TEST(Device_interface_section, PlotterDif) {
    Temp_dir dir;
    write_file(dir.file("PLOTTER.DEF"), crlf(plotter));
    const Run_result run = run_zebu({"PLOTTER"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), counted(""));
    // There is no FILE line, so the output takes its name from PLOTTER.DEF.
    EXPECT_EQ(read_file(dir.file("PLOTTER.DIF")), plotter_file);
}

TEST(Device_interface_section, Names) {
    Temp_dir dir;
    std::filesystem::create_directory(dir.path() / "SUB");
    // The definition file's folder is kept; its extension is replaced.
    write_file(dir.file("SUB/PEN.TXT"), crlf("BEGIN DDIF\n1 a\nEND DDIF\nEND\n"));
    Run_result run = run_zebu({"SUB\\PEN.TXT"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("SUB/PEN.DIF")), items_file(item(1, "a")));

    // FILE X.DAT writes X.DIF; a name after NEW is kept as written. A FILE line after the file
    // was opened closes it with its end mark.
    run = compile(dir, "BEGIN DDIF\nFILE x.dat\n1 a\nFILE NEW Other\n2 b\nEND DDIF\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    // Entry 2 must be absent here: the second FILE line ended this file before it was read.
    EXPECT_EQ(read_file(dir.file("X.DIF")), items_file(item(1, "a")));
    EXPECT_EQ(read_file(dir.file("Other.DIF")), items_file(item(2, "b")));
    EXPECT_FALSE(file_present(dir.file("X.DAT")));
}

TEST(Device_interface_section, Errors) {
    Temp_dir dir;
    Run_result run = compile(dir, "BEGIN DDIF\n1 a\n0 b\nEND DDIF\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\nUnknown command 0\r\n"));
    // The refused entry 0 is reported, but entry 1 before it still reaches the file.
    EXPECT_EQ(read_file(dir.file("X.DIF")), items_file(item(1, "a")));
    run = compile(dir, "BEGIN DDIF\n2 b\nEND DIF\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\n\"DDIF\" word expected\r\n"));
    // Only entry 2 is expected: the second run starts the file afresh and does not add to the
    // entry 1 left by the first.
    EXPECT_EQ(read_file(dir.file("X.DIF")), items_file(item(2, "b")));
    // FILE alone does not need an existing file, as x.dat in the Names test shows; DUMP does,
    // since it has to read one.
    run = compile(dir, "BEGIN DDIF\nFILE MISSING\nDUMP D.TXT\nEND DDIF\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\nCan not find file MISSING.DIF\r\n"));
}

TEST(Device_interface_section, DumpAndRecompile) {
    Temp_dir dir;
    write_file(dir.file("PLOTTER.DEF"), crlf(plotter));
    run_zebu({"PLOTTER"}, dir.path().string());
    Run_result run = compile(dir, "BEGIN DDIF\nFILE PLOTTER\nDUMP D.TXT\nEND DDIF\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    // Numbers are right-aligned in five columns and followed by one blank, so the empty entry 12
    // ends in a blank.
    EXPECT_EQ(read_file(dir.file("D.TXT")), crlf("--.DIF version =   100 \n"
                                                 "\n"
                                                 "BEGIN DDIF\n"
                                                 "\n"
                                                 "    1 HP7475\n"
                                                 "    7 pen up\n"
                                                 "   12 \n"
                                                 "  300 PA;PD;\n"
                                                 "END DDIF\n"
                                                 "\n"
                                                 "END\n"));
    // Dumping only reads the file, which must stay byte for byte the same.
    EXPECT_EQ(read_file(dir.file("PLOTTER.DIF")), plotter_file);
    // The dump D.TXT rebuilds D.DIF.
    run = run_zebu({"D.TXT"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), counted(""));
    // Equal bytes show that the version line, the blank lines and the number padding add nothing
    // to the entries when the dump is compiled.
    EXPECT_EQ(read_file(dir.file("D.DIF")), plotter_file);
}

} // namespace
