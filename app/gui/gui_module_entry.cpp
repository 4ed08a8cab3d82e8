// The module's one export: what the program's loader looks up in
// kyvaprog-gui.so.

#include <gtk/gtk.h>

#include <cstdlib>

#include "app/gui/gui_dialog_window.h"
#include "app/gui/gui_module_abi.h"

namespace {

int DisplayAvailable(int *argc, char ***argv) {
    // The window draws nothing with OpenGL; without this GDK would load the
    // GL driver (tens of megabytes with Mesa's) to choose its visuals.
    setenv("GDK_GL", "disable", 0);
    return gtk_init_check(argc, argv);
}

int RunDialog(const kyva_gui_dialog *dialog) {
    CGuiDialogWindow window(*dialog);
    return window.Run();
}

} // namespace

extern "C" uint32_t kyva_gui_module_open(uint32_t program_version, kyva_gui_module *module) {
    if (program_version != KYVA_GUI_INTERFACE_VERSION)
        return KYVA_GUI_INTERFACE_VERSION;
    module->version = KYVA_GUI_INTERFACE_VERSION;
    module->size = sizeof *module;
    module->display_available = DisplayAvailable;
    module->run_dialog = RunDialog;
    return KYVA_GUI_INTERFACE_VERSION;
}
