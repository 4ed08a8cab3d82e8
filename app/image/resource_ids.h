// The program's resource identifiers, as plain macros: the Windows resource
// compiler reads this file too.
#pragma once

#define IDR_MAINFRAME 128     // the icon group
#define IDR_BINARYSEGMENT 130 // the application image, type "BINARYSEGMENT"
