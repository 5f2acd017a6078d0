// The DDIF section: builds a device interface file (".DIF", named after the definition file)
// from numbered item lines, and dumps it back as definition text.
#include "files/file_record.hpp"
#include "text/dump_writer.hpp"
#include "vocabulary/item_file_section.hpp"

namespace zebu {

class Device_interface_section final : public Item_file_section {
  public:
    static constexpr Section_description description{.type_word = "DDIF",
                                                     .default_extension = "DIF"};
    using Item_file_section::Item_file_section;

  protected:
    // The definition file's name (path included) with the extension "DIF".
    bool default_name(File_name& name) override {
        return make_file_name(definition_name().view(), default_extension(), name,
                              Extension_rule::replace);
    }
    bool force_extension() const override { return true; }
    int number_width() const override { return 5; }
    std::string_view damaged_file_text() const override { return "damaged device interface file "; }
    std::string_view item_text() const override { return "device interface item"; }

    void write_dump_heading(File_record& dump, std::int16_t version) override {
        write_dump_text(dump, "--.DIF version = ");
        write_dump_number(dump, version, 5);
        write_dump_line(dump, " ");
        write_dump_line(dump, "");
        write_dump_line(dump, "BEGIN DDIF");
        write_dump_line(dump, "");
    }
    void write_dump_ending(File_record& dump) override {
        write_dump_line(dump, "END DDIF");
        write_dump_line(dump, "");
        write_dump_line(dump, "END");
    }
};

template void compile_section<Device_interface_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu
