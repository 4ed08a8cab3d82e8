// The window's resources, built into the program from the files beside
// this header: the icon (resource 128).
#pragma once

#include <cstddef>

// kyvaprog.svg, NUL-terminated.
extern const unsigned char kyva_icon_svg[];
extern const size_t kyva_icon_svg_size;
