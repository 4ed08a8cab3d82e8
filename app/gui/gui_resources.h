// The window's resources, built into the program from the files beside
// this header: the icon (resource 128), kyvaprog.svg rendered at 48 pixels.
#pragma once

#include <cstddef>

// kyvaprog-48.png.
extern const unsigned char kyva_icon_png[];
extern const size_t kyva_icon_png_size;
