// The update dialog shown in its desktop window: binds the program's
// dialog, through its table, to a CGtkDialogHost the way the dialog
// framework would, and runs it.
//
// Esc, the window manager's close and SIGINT, SIGTERM or SIGHUP all act as
// the Close button. An automatic run that ends writes its outcome to
// standard error as "kyvaprog: ..." lines; when it failed, the window stays
// open on the failure until the user closes it. The interface list follows
// the serial ports and HID nodes that come and go in /dev (and in
// KYVA_HID_DIR), and the bar has the terminal's rate and time left beside
// it.
#pragma once

#include <vector>

#include "app/gui/gtk_dialog_host.h"
#include "app/gui/gui_module_abi.h"

class CGuiDialogWindow {
  public:
    // Builds the window, lets the dialog initialise it and starts loading
    // the page. The dialog's context must outlive this object.
    explicit CGuiDialogWindow(const kyva_gui_dialog &dialog);
    // Unbinds the dialog from the window.
    ~CGuiDialogWindow();
    CGuiDialogWindow(const CGuiDialogWindow &) = delete;
    CGuiDialogWindow &operator=(const CGuiDialogWindow &) = delete;

    // Shows the window until the dialog ends; IDOK or IDCANCEL.
    int Run() { return host_.RunModal(); }
    CGtkDialogHost &Host() { return host_; }

  private:
    static GuiDialogEvents EventsFor(CGuiDialogWindow *self);
    void Close();
    // After anything that may have started a run, or moved it on.
    void FollowRun();
    static gboolean OnFiguresTimer(gpointer self);

    // Often enough for the time left to count down smoothly.
    static constexpr guint kFiguresMs = 250;

    const kyva_gui_dialog dlg_;
    bool closing_ = false; // the user (or a signal) closed the window
    std::vector<guint> signalSources_;
    guint figuresTimer_ = 0; // while a run goes on
    CGtkDialogHost host_;
};
