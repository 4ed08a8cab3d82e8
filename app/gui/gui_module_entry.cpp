// The window front end's entry points under C names: what the program's
// loader looks up in kyvaprog-gui.so.

#include "app/gui_front_end.h"

extern "C" bool kyva_gui_display_available(int *argc, char ***argv) {
    return GuiDisplayAvailable(argc, argv);
}

extern "C" int kyva_gui_run_dialog(CKYVAprogDlg *dlg) {
    return RunGuiDialog(*dlg);
}
