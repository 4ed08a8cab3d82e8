// The desktop window front end's entry points.
//
// The window lives in a module of its own (kyvaprog-gui.so, built from
// app_gui) so that a terminal run never loads GTK. In the module
// the two C++ functions are the GTK front end; the module exports them
// under the C names below. In the program they are the loader, which
// opens the module only when there is a display to open the window on.
//
// On Windows the two C++ functions are the native dialog (app/win32),
// linked into the program; there is no module.
#pragma once

class CKYVAprogDlg;

// clang-format off
bool GuiDisplayAvailable(int *argc, char ***argv);      // gtk_init_check
int RunGuiDialog(CKYVAprogDlg &dlg);                      // shows the window, runs until EndDialog; returns IDOK/IDCANCEL
// clang-format on

// The module's exports, found by name with dlsym.
extern "C" {
bool kyva_gui_display_available(int *argc, char ***argv);
int kyva_gui_run_dialog(CKYVAprogDlg *dlg);
}
constexpr char KYVA_GUI_DISPLAY_AVAILABLE_SYMBOL[] = "kyva_gui_display_available";
constexpr char KYVA_GUI_RUN_DIALOG_SYMBOL[] = "kyva_gui_run_dialog";

// The module's file name.
constexpr char KYVA_GUI_MODULE_NAME[] = "kyvaprog-gui.so";
