// Identifiers shared by the resource script and the window's code (plain
// macros: the resource compiler reads this file too).
#pragma once

#include "app/image/resource_ids.h"

#define IDI_KYVAPROG IDR_MAINFRAME // the icon group
#define IDD_KYVAPROG_DIALOG 102    // the update dialog's frame and native controls
#define IDC_PROGRESS 1000
#define IDC_INTERFACE 1002

// The page's elements, made as native controls by the window.
#define IDC_PAGE_VERSION 1100
#define IDC_PAGE_MAKER 1101
#define IDC_PAGE_STL1 1102
#define IDC_PAGE_STL2 1103
#define IDC_PAGE_STL3 1104
#define IDC_PAGE_UPDATE 1105
#define IDC_PAGE_CLOSE 1106
// The window's own: the line under the list, and the figures beside the bar.
#define IDC_PAGE_NOTICE 1107
#define IDC_PROGRESS_FIGURES 1108
