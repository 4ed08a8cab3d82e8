// A window module built for the interface version after the program's: the
// loader must refuse it, since it cannot know that version's tables.

#include "app/gui/gui_module_abi.h"

extern "C" uint32_t kyva_gui_module_open(uint32_t, kyva_gui_module *) {
    return KYVA_GUI_INTERFACE_VERSION + 1;
}
