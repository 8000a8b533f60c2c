// The tables of the resource library, made at build time by pavra-rc; every table is sorted by id.
#pragma once

#include <cstddef>

namespace pavra_resource {

struct Blob {
    const unsigned char* data;
    std::size_t size;
};

struct StringEntry {
    unsigned id;
    const wchar_t* text;
};

struct BitmapEntry {
    unsigned id;
    Blob png;
};

struct IconEntry {
    unsigned id;
    const Blob* images;  // smallest first
    std::size_t count;
};

struct DialogEntry {
    unsigned id;
    const char* text;
};

extern const StringEntry kStrings[];
extern const std::size_t kStringCount;
extern const BitmapEntry kBitmaps[];
extern const std::size_t kBitmapCount;
extern const IconEntry kIcons[];
extern const std::size_t kIconCount;
extern const DialogEntry kDialogs[];
extern const std::size_t kDialogCount;

}  // namespace pavra_resource
