# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P EmbedFile.cmake
# Writes a C++ source that defines halvorine::resources::<SYMBOL> as a
# std::string_view over the file's bytes, so resources are always found.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"#include <string_view>\n"
"namespace halvorine::resources {\n"
"namespace { const unsigned char data[] = {\n${bytes}0x00};\n}\n"
"extern const std::string_view ${SYMBOL};\n"
"const std::string_view ${SYMBOL}(reinterpret_cast<const char*>(data), ${size});\n"
"}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
