// The update dialog's window on Windows: a native dialog built from the
// dialog template (frame, interface list, progress bar) whose client area
// holds the page's elements as native controls: the version title, the
// maker's line, three status lines and the Update and Close buttons, laid
// out as the page's tables lay them out.
//
// All members are for the thread that runs the window, except Owner(),
// whose PostNotify any thread may call.
#pragma once

#include <windows.h>

#include <mutex>

#include "app/console/run_figures.h"
#include "app/dialog/dialog_host.h"

class CKYVAprogDlg;

// Posts the worker's notifications to the window as WM_DEVCOMM_NOTIFY.
// Posts are refused once the window is going away; what is queued then is
// freed by the window.
class CWindowNotifyOwner : public PlatOwner {
  public:
    void Attach(HWND window);
    // During WM_DESTROY: refuses further posts and frees the records of the
    // notifications still queued for the window.
    void Detach();
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override;

  private:
    std::mutex mutex_;
    HWND window_ = nullptr;
};

class CWin32DialogHost : public CDialogHost {
  public:
    // The dialog must outlive the host.
    explicit CWin32DialogHost(CKYVAprogDlg &dlg);
    ~CWin32DialogHost() override;
    CWin32DialogHost(const CWin32DialogHost &) = delete;
    CWin32DialogHost &operator=(const CWin32DialogHost &) = delete;

    // Shows the window and runs it until the dialog ends it; IDOK or
    // IDCANCEL (also when the window could not be made).
    int RunModal();

    Element GetElement(const char *id) override;
    bool SetElementInnerText(Element element, const std::string &text) override;
    void SetIcons() override;
    void EndDialog(int result) override;
    PlatOwner *Owner() override { return &owner_; }

    void ComboInitStorage(int items, int bytes) override;
    void ComboResetContent() override;
    int ComboAddString(const std::string &text) override;
    void ComboSetItemData(int index, int32_t data) override;
    int32_t ComboGetItemData(int index) override;
    int ComboGetCurSel() override;
    void ComboSetCurSel(int index) override;
    void ComboEnable(bool enable) override;
    void ComboShow(bool show) override;

    void ProgressSetRange(int low, int high) override;
    void ProgressSetPos(int pos) override;
    void ProgressShow(bool show) override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
    void OnInit(HWND window);
    void KeepTemplateLayout();
    void CreatePage();
    void MakeFonts();
    void LayoutPage();
    void OnDpiChanged(int dpi, const RECT &suggested);
    void OnCommand(int id, int code);
    void OnTimer(UINT_PTR timer);
    // After anything that may have started a run, or moved it on.
    void FollowRun();
    // A size in pixels at 96 DPI, at the window's DPI.
    int Px(int pixels) const;

    CKYVAprogDlg &dlg_;
    CWindowNotifyOwner owner_;
    HWND window_ = nullptr;
    HWND combo_ = nullptr;
    HWND progress_ = nullptr;
    int dpi_ = USER_DEFAULT_SCREEN_DPI;
    HFONT titleFont_ = nullptr;
    HFONT makerFont_ = nullptr;
    HFONT statusFont_ = nullptr;
    HFONT controlFont_ = nullptr;             // the buttons' and the list's
    LOGFONTW dialogFontAt96_ = {};            // the template's font at 96 DPI
    RECT comboAt96_ = {}, progressAt96_ = {}; // the template's places at 96 DPI
    HBRUSH pageBrush_ = nullptr;
    HBRUSH titleBrush_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HDEVNOTIFY deviceNotify_ = nullptr; // device interfaces coming and going
    RunFigures figures_;
    bool figuresTimer_ = false;
};
