// The desktop window front end's entry points.
//
// On Linux the window lives in a module of its own (kyvaprog-gui.so, see
// app/gui/gui_module_abi.h) so that a terminal run never loads GTK; these are
// the loader, which opens the module only when there is a display to open
// the window on.
//
// On Windows they are the native dialog (app/win32), linked into the
// program; there is no module.
#pragma once

class CKYVAprogDlg;

// clang-format off
bool GuiDisplayAvailable(int *argc, char ***argv);      // gtk_init_check
int RunGuiDialog(CKYVAprogDlg &dlg);                      // shows the window, runs until EndDialog; returns IDOK/IDCANCEL
// clang-format on
