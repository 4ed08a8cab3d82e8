// The window's resources, built into the program from the files beside
// this header: the page (resource 104) and the icon (resource 128).
#pragma once

#include <cstddef>

// update_page.html, NUL-terminated.
extern const unsigned char kyva_update_page[];
extern const size_t kyva_update_page_size;

// kyvaprog.svg, NUL-terminated.
extern const unsigned char kyva_icon_svg[];
extern const size_t kyva_icon_svg_size;
