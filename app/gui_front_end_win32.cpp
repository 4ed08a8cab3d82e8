// The window front end on Windows: the native update dialog.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "app/console/window_report.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "app/gui_front_end.h"
#include "app/win32/win32_dialog_host.h"

bool GuiDisplayAvailable(int *, char ***) {
    // A service, or a session without a desktop to show windows on, has an
    // invisible window station; everything else can show the window.
    USEROBJECTFLAGS flags = {};
    HWINSTA station = GetProcessWindowStation();
    if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return (flags.dwFlags & WSF_VISIBLE) != 0;
    return true;
}

int RunGuiDialog(CKYVAprogDlg &dlg) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // Started from the desktop, the program got a console window of its
    // own; it would only stand empty beside the window. A console shared
    // with a shell stays, and so does one without a window (a Unix
    // terminal under Wine): the outcome is written there.
    DWORD processes[2];
    const HWND console = GetConsoleWindow();
    if (console && IsWindowVisible(console) && GetConsoleProcessList(processes, 2) == 1)
        FreeConsole();
    CWin32DialogHost host(dlg);
    const int result = host.RunModal();
    // As the Linux window does: the terminal that named the interface
    // learns how the run ended.
    if (dlg.AutomaticMode())
        WriteWindowOutcome(dlg, stderr);
    return result;
}
