// The window as the program's dialog sees it: a kyva_gui_host whose calls
// go to the window's CGtkDialogHost, and posts to its owner queue.
#pragma once

#include "app/gui/gtk_dialog_host.h"
#include "app/gui/gui_module_abi.h"

// The host must outlive the program's use of the table.
kyva_gui_host GuiHostTable(CGtkDialogHost *host);
