# Writes a C++ source that holds the installed files byte for byte, so that the installer carries
# them wherever it runs. Called with -DOUTPUT=<file.cpp> -DFILES=<file;file;...>.
set(entries "")
set(arrays "")
set(index 0)
foreach(file IN LISTS FILES)
    get_filename_component(name "${file}" NAME)
    file(READ "${file}" bytes HEX)
    string(LENGTH "${bytes}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
    string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}};\n")
    string(APPEND entries "    {L\"${name}\", {reinterpret_cast<const char*>(kFile${index}), ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from install/files by install/embed_files.cmake; do not edit.
#include \"installed_files.h\"

namespace pavlib_install::detail {

namespace {
${arrays}
const InstalledFile kFiles[] = {
${entries}};
}  // namespace

std::span<const InstalledFile> ShippedFiles() { return kFiles; }

}  // namespace pavlib_install::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
