// The desktop window front end's entry points.
#pragma once

class CKYVAprogDlg;

// clang-format off
// Implemented by the GTK front end (library app_gui).
bool GuiDisplayAvailable(int *argc, char ***argv);      // gtk_init_check
int RunGuiDialog(CKYVAprogDlg &dlg);                      // shows the window, runs until EndDialog; returns IDOK/IDCANCEL
// clang-format on
