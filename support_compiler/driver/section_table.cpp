#include "driver/section_table.hpp"

#include <array>

namespace zebu {

// The sections in the order BEGIN tests them; a word not in the table is reported as an
// unknown command. Each section's file instantiates its compile_section; the class named here
// is declared by the elaborated specifier, in this namespace (which is why the table is not in
// an unnamed one).
constexpr std::array<Section_table_entry, 12> sections{{
    {"CONFIG", compile_section<class Config_section>},
    {"DDIF", compile_section<class Device_interface_section>},
    {"GCP", compile_section<class Gcp_section>},
    {"HELP", compile_section<class Help_section>},
    {"KEYMACRO", compile_section<class Key_macro_section>},
    {"STRINGMACRO", compile_section<class String_macro_section>},
    {"TABLET", compile_section<class Tablet_section>},
    {"MOD", compile_section<class Modifier_section>},
    {"MSG", compile_section<class Message_section>},
    {"SCREEN", compile_section<class Screen_section>},
    {"TFONT", compile_section<class Font_section>},
    {"VNP", compile_section<class Vocabulary_section>},
}};

Section_table section_table() {
    return sections;
}

} // namespace zebu
