// The CONFIG section: builds the configuration file (by default "KX.CFG") from numbered item
// lines, and dumps it back as definition text.
#include "files/file_record.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/dump_writer.hpp"
#include "vocabulary/item_file_section.hpp"

#include <string>

namespace zebu {

// Supplies the name, texts and number width that Item_file_section asks for through its virtual
// methods; item lines get one extra check before the base class handles them.
class Config_section final : public Item_file_section {
  public:
    static constexpr Section_description description{.type_word = "CONFIG",
                                                     .default_extension = "CFG"};
    using Item_file_section::Item_file_section;

    // An item number of asterisks (a dump's number of 1000 or more) is refused.
    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (refuse_asterisk_field(state, line, 1, "invalid configuration item number")) {
            return Command_result::finish_with_error;
        }
        return Item_file_section::content_command(state, line);
    }

  protected:
    // A fixed name, not derived from the definition file's as in the DDIF section; a failed assign
    // is returned to the caller.
    bool default_name(File_name& name) override { return name.assign(text_of("KX.CFG")); }
    bool force_extension() const override { return false; }
    // Three digits hold numbers up to 999; 1000 needs a fourth, hence the asterisks that
    // content_command refuses.
    int number_width() const override { return 3; }
    std::string_view damaged_file_text() const override { return "damaged configuration file "; }
    std::string_view item_text() const override { return "configuration item"; }

    void write_dump_heading(File_record& dump, std::int16_t version) override {
        write_dump_text(dump, "--CONFIGURATION FILE, DUMPED FROM ");
        write_dump_line(dump, support_file_name().view());
        write_dump_text(dump, "--FILE VERSION: ");
        write_dump_number(dump, version, 5);
        // The first empty text ends the version line, the second leaves a blank line.
        write_dump_line(dump, "");
        write_dump_line(dump, "");
        write_dump_line(dump, "BEGIN CONFIG");
    }
    // Closes the BEGIN CONFIG that write_dump_heading wrote, so the two must change together.
    void write_dump_ending(File_record& dump) override {
        write_dump_line(dump, "END CONFIG");
        write_dump_line(dump, "END");
    }
};

// The class is defined in this source file, so the template is instantiated for it here.
template void compile_section<Config_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu
