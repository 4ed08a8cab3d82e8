// The window front end of a build without the window: every run uses the
// terminal.
#include "app/gui_front_end.h"

#include "app/dialog/dialog_host.h"

bool GuiDisplayAvailable(int *, char ***) {
    return false;
}

int RunGuiDialog(CKYVAprogDlg &) {
    return IDCANCEL;
}
