// Fuzz target: one section of ZEBU over a damaged support file of its kind.
//
// The build makes one program per section (ZEBU_FUZZ_SECTION names it: MSG, VNP, MOD, HELP,
// KEYMACRO, STRINGMACRO, CONFIG, DDIF, SCREEN, TABLET, TFONT, GCP), each seeded with the files
// ZEBU compiles from the example definition files. The input is the support file's bytes; it is
// put into an in-memory folder under the section's file name and ZEBU runs three times there:
//
//   1. DUMP.DEF: FILE NAME (the opening line of the kind) and DUMP D.DMP (VNP also LIST
//      L.LST; SCREEN exports its menu images with DUMP D.DMP PIC);
//   2. CHANGE.DEF (with /E): FILE NAME and lines that change the file (an entry replaced or
//      added);
//   3. when the dump ran without an error: D.DMP itself, which must compile without an error
//      (a dump of a file ZEBU accepted is a definition file that rebuilds it);
//   4. then REDUMP.DEF: the same dump lines, into R.DMP, over the file D.DMP rebuilt, which
//      must run without an error and write the same text as D.DMP (every stored value the dump
//      wrote read back as itself).
//
// TFONT always makes a new font (FILE opens no existing one): its support-file input is the part
// file it converts (PART LETTERS.PRT), dumped after the conversion. HELP writes no dump and
// reads no help file: its support-file input is the modifier file that the help section checks
// its words against (FILE MODIFIERS TOOLS.MOD), with the help definition of the examples
// (toolhelp.def) as the change. The font dump documents the font and rebuilds nothing, so
// TFONT stops after step 3.
//
// Checked, besides the sanitizers: every run ends with status 0 or 1, with no handle left open
// and no journal left (Fuzz_folder::run), and no run writes a file of a name that has a
// folder part or a drive (every name the definitions give is a plain name in the folder).
#include "zebu_fuzz_folder.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifndef ZEBU_FUZZ_SECTION
#error "ZEBU_FUZZ_SECTION names the section of the target"
#endif

namespace {

constexpr std::string_view target = "zebu_file_" ZEBU_FUZZ_SECTION;

struct Section_kind {
    std::string_view section;
    std::string_view file;   // the support file (the input)
    std::string_view open;   // the FILE line that opens it
    std::string_view dump;   // the dump lines after FILE NAME; empty: the section has no dump
    std::string_view change; // the lines after FILE NAME that change the file
    // The file that compiling the dump makes (its FILE line, or the section's default name);
    // empty: the dump rebuilds no file.
    std::string_view rebuilt;
};

// The files are those the example definition files make.
constexpr Section_kind kinds[] = {
    {"MSG", "PROMPTS.MSG", "FILE PROMPTS.MSG", "DUMP D.DMP", "MSG 5 A NEW TEXT\r\nMSG 40 'another'",
     "NEW.MSG"},
    {"VNP", "COMMANDS.VNP", "FILE COMMANDS.VNP", "DUMP D.DMP\r\nLIST L.LST",
     "CMD 999 NEWWORD\r\nCMD 100 LINE", "NEW.VNP"},
    {"MOD", "TOOLS.MOD", "FILE TOOLS.MOD", "DUMP D.DMP",
     "MOD 4 WIDTH N ON 1.5 1 0\r\nMOD 1 ANGLE N ON 45 1 0", "NEW.MOD"},
    {"HELP", "TOOLS.MOD", "", "", "", ""},
    {"KEYMACRO", "KEYS.MAC", "FILE KEYS.MAC", "DUMP D.DMP",
     "SET 3\r\nMACRO #0#; \"X#13#\"\r\nMACRO #0#G 'Y'", "NEW.MAC"},
    {"STRINGMACRO", "STRINGS.SMC", "FILE STRINGS.SMC", "DUMP D.DMP",
     "MACRO zz \"ZZ\"\r\nMACRO hl 'H L'", "NEW.SMC"},
    {"CONFIG", "KX.CFG", "FILE KX.CFG", "DUMP D.DMP", "5 NEW ITEM\r\n1 C:\\WORK", "KX.CFG"},
    {"DDIF", "PLOTTER.DIF", "FILE PLOTTER.DIF", "DUMP D.DMP", "7 NEW ITEM\r\n2 4800,N,8,1",
     "D.DIF"},
    {"SCREEN", "LAYOUT.MNU", "FILE LAYOUT.MNU", "DUMP D.DMP PIC",
     "MENU ICN 2 LINE.ICN\r\nMENU CMD 1 0 0 10 10 \"X#13#\"\r\nWINDOW ALPHA 3 0 0 9 1 7 1 0 "
     "0\r\nMENU ACTIVE 2",
     "NEW.MNU"},
    {"TABLET", "MENU.TAB", "FILE MENU.TAB", "DUMP D.DMP",
     "DUP 1\r\nTABLET CMD 1 1 'X#13#'\r\nTABLET CMD 2 2 'X#13#'\r\nDUP 0\r\nTABLET CMD 3 3 'Y'",
     "NEW.TAB"},
    {"TFONT", "LETTERS.PRT", "FILE NEW F", "PART LETTERS.PRT\r\nDUMP D.DMP",
     "PART LETTERS.PRT\r\nPART LETTERS.PRT\r\nDUMP E.DMP", ""},
    {"GCP", "CODES.GCP", "FILE CODES.GCP", "DUMP D.DMP", "WORD 5 FIVE\r\nWORD 0 FAST", "NEW.GCP"},
};

constexpr const Section_kind& find_kind() {
    for (const Section_kind& kind : kinds) {
        if (kind.section == ZEBU_FUZZ_SECTION) {
            return kind;
        }
    }
    return kinds[0];
}
constexpr const Section_kind& kind = find_kind();
static_assert(kind.section == ZEBU_FUZZ_SECTION, "ZEBU_FUZZ_SECTION is no section of the table");

std::string section_text(std::string_view open, std::string_view lines) {
    std::string text = "BEGIN ";
    text += kind.section;
    text += "\r\n";
    text += open;
    text += "\r\n";
    text += lines;
    text += "\r\nEND ";
    text += kind.section;
    text += "\r\nEND\r\n";
    return text;
}

// The dump lines of the kind writing into R.DMP in place of D.DMP.
std::string redump_lines() {
    std::string lines(kind.dump);
    const std::size_t at = lines.find("D.DMP");
    if (at != std::string::npos) {
        lines.replace(at, 5, "R.DMP");
    }
    return lines;
}

// The file that D.DMP rebuilt dumps again as the same text.
void check_redump(zebu_fuzz::Fuzz_folder& folder) {
    std::string open = "FILE ";
    open += kind.rebuilt;
    folder.put("REDUMP.DEF", section_text(open, redump_lines()));
    if (folder.run("REDUMP") != 0) {
        std::fprintf(stderr, "%s\n", folder.console_tail().c_str());
        zebu_fuzz::fail(target, "the file rebuilt from a dump does not dump without an error");
    }
    const std::vector<std::uint8_t>* first = folder.find("D.DMP");
    const std::vector<std::uint8_t>* again = folder.find("R.DMP");
    if (again == nullptr || *again != *first) {
        std::fputs("--- dump of the damaged file\n", stderr);
        std::fwrite(first->data(), 1, first->size(), stderr);
        std::fputs("\n--- dump of the rebuilt file\n", stderr);
        if (again != nullptr) {
            std::fwrite(again->data(), 1, again->size(), stderr);
        }
        std::fputs("\n", stderr);
        zebu_fuzz::fail(target, "the file rebuilt from a dump dumps as another text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zebu_fuzz::Fuzz_folder folder;
    folder.put("LINE.ICN", zebu_fuzz::example_file("LINE.ICN"));
    folder.put("LETTERS.PRT", zebu_fuzz::example_file("LETTERS.PRT"));
    folder.put(kind.file, {reinterpret_cast<const char*>(data), size}); // TFONT: its part file

    if (kind.dump.empty()) {
        folder.put("CHANGE.DEF", zebu_fuzz::example_file("TOOLHELP.DEF"));
        folder.run("CHANGE");
    } else {
        folder.put("DUMP.DEF", section_text(kind.open, kind.dump));
        folder.put("CHANGE.DEF", section_text(kind.open, kind.change));
        const bool dumped = folder.run("DUMP") == 0;
        folder.run("/E CHANGE");
        if (dumped) {
            // What the dump rebuilds is made afresh (CONFIG's is the input, changed by now).
            folder.files().erase(std::string(kind.rebuilt));
            if (folder.find("D.DMP") == nullptr) {
                zebu_fuzz::fail(target, "a dump without an error wrote no dump file");
            }
            if (folder.run("D.DMP") != 0) {
                // What ZEBU said, for the report.
                std::fprintf(stderr, "%s\n", folder.console_tail().c_str());
                zebu_fuzz::fail(target, "the dump of a file ZEBU dumped without an error does "
                                        "not compile without an error");
            }
            // A dump of no items rebuilds no CONFIG or DDIF file; a modifier file of the older
            // format (a first word below 500) is dumped as its names and types only.
            const bool older_modifier_file =
                kind.section == "MOD" &&
                (size < 2 || static_cast<std::int16_t>(data[0] | data[1] << 8) < 500);
            if (!kind.rebuilt.empty() && folder.find(kind.rebuilt) != nullptr &&
                !older_modifier_file) {
                check_redump(folder);
            }
        }
    }
    for (const std::string& name : folder.written_names()) {
        if (name.find_first_of("\\/:") != std::string::npos) {
            zebu_fuzz::fail(target, "a file was written outside the folder: " + name);
        }
    }
    return 0;
}
