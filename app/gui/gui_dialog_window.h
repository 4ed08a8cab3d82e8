// The update dialog shown in its desktop window: binds a CKYVAprogDlg to a
// CGtkDialogHost the way the dialog framework would, and runs it.
#pragma once

#include "app/gui/gtk_dialog_host.h"

class CKYVAprogDlg;

class CGuiDialogWindow {
  public:
    // Builds the window, lets the dialog initialise it and starts loading
    // the page. The dialog must outlive this object.
    explicit CGuiDialogWindow(CKYVAprogDlg &dlg);
    // Unbinds the dialog from the window.
    ~CGuiDialogWindow();
    CGuiDialogWindow(const CGuiDialogWindow &) = delete;
    CGuiDialogWindow &operator=(const CGuiDialogWindow &) = delete;

    // Shows the window until the dialog ends; IDOK or IDCANCEL.
    int Run() { return host_.RunModal(); }
    CGtkDialogHost &Host() { return host_; }

  private:
    static GuiDialogEvents EventsFor(CKYVAprogDlg &dlg);

    CKYVAprogDlg &dlg_;
    CGtkDialogHost host_;
};
