// The Windows window follows a move to a display of another DPI
// (WM_DPICHANGED): it takes the frame the system suggests and lays the page
// and the template's two controls out again at the new scale, with fonts
// to match. The message comes from a timer inside the window's own modal
// loop, as the system would send it; Wine shows the window on a virtual
// display.

#include <windows.h>

#include <commctrl.h>
#include <cstdlib>
#include <dbt.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "app/dialog/kyvaprog_dlg.h"
#include "app/win32/resource_ids.h"
#include "app/win32/win32_dialog_host.h"
#include "tests/app/fake_device_comm.h"
#include "tests/support/fake_dialog_host.h"

namespace {

struct Placed {
    RECT rect;       // in the client area; the list with its dropped-down height
    LONG fontHeight; // 0: no font of its own
};
struct Layout {
    RECT frame;
    RECT client;
    std::map<int, Placed> controls;
};

const int kControls[] = {IDC_PAGE_VERSION, IDC_PAGE_MAKER, IDC_PAGE_STL1,
                         IDC_PAGE_STL2,    IDC_PAGE_STL3,  IDC_PAGE_UPDATE,
                         IDC_PAGE_CLOSE,   IDC_INTERFACE,  IDC_PROGRESS};

Layout Measure(HWND window) {
    Layout layout = {};
    GetWindowRect(window, &layout.frame);
    GetClientRect(window, &layout.client);
    for (int id : kControls) {
        const HWND control = GetDlgItem(window, id);
        Placed placed = {};
        GetWindowRect(control, &placed.rect);
        if (id == IDC_INTERFACE) {
            RECT dropped = {};
            SendMessageW(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
            placed.rect.bottom = placed.rect.top + (dropped.bottom - dropped.top);
        }
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&placed.rect), 2);
        LOGFONTW font = {};
        const HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        if (handle && GetObjectW(handle, sizeof font, &font))
            placed.fontHeight = font.lfHeight;
        layout.controls[id] = placed;
    }
    return layout;
}

// What the timer saw: at the opening DPI, at half as much again, and back.
struct Probe {
    int dpi = 0;
    RECT suggested = {};
    Layout opened, larger, back;
    int tries = 0;
};
Probe probe;

void CALLBACK MoveBetweenDisplays(HWND, UINT, UINT_PTR timer, DWORD) {
    const HWND window = FindWindowW(nullptr, L"KYVA Software Update");
    if (!window && ++probe.tries < 100)
        return; // not up yet: the timer comes again
    KillTimer(nullptr, timer);
    if (!window) {
        PostQuitMessage(1);
        return;
    }
    probe.opened = Measure(window);
    const RECT start = probe.opened.frame;
    probe.suggested = {start.left, start.top, start.left + (start.right - start.left) * 3 / 2,
                       start.top + (start.bottom - start.top) * 3 / 2};
    const int larger = probe.dpi * 3 / 2;
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(larger, larger),
                 reinterpret_cast<LPARAM>(&probe.suggested));
    probe.larger = Measure(window);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(probe.dpi, probe.dpi),
                 reinterpret_cast<LPARAM>(&start));
    probe.back = Measure(window);
    const HWND close = GetDlgItem(window, IDC_PAGE_CLOSE);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_PAGE_CLOSE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(close));
}

void ExpectScaled(long at, long from, const char *what, long within = 2) {
    EXPECT_NEAR(at, from * 3 / 2, within) << what;
}

TEST(Win32Window, DpiChangeTakesTheSuggestedFrameAndScalesPageControlsAndFonts) {
    const HDC screen = GetDC(nullptr);
    probe.dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    FakeComm() = FakeCommLog();
    DlgStartUp startUp;
    startUp.cmdLine = "kyvaprog"; // no automatic run
    startUp.portScan = NoSerialPorts;
    CKYVAprogDlg dlg(startUp);
    CWin32DialogHost host(dlg);
    ASSERT_NE(SetTimer(nullptr, 0, 50, MoveBetweenDisplays), 0u);
    EXPECT_EQ(host.RunModal(), IDOK) << "closed by its Close button";
    ASSERT_GT(probe.opened.controls.size(), 0u) << "the window never came up";

    EXPECT_TRUE(EqualRect(&probe.larger.frame, &probe.suggested)) << "the suggested frame";
    for (int id : kControls) {
        SCOPED_TRACE(id);
        const Placed &opened = probe.opened.controls[id];
        const Placed &larger = probe.larger.controls[id];
        const Placed &back = probe.back.controls[id];
        if (id != IDC_PROGRESS) // text needs the font; the bar shows none
            ExpectScaled(larger.fontHeight, opened.fontHeight, "font height");
        // Fixed sizes scale; the page's cells follow the client area.
        if (id == IDC_PAGE_UPDATE || id == IDC_PAGE_CLOSE || id == IDC_INTERFACE ||
            id == IDC_PROGRESS) {
            ExpectScaled(larger.rect.right - larger.rect.left, opened.rect.right - opened.rect.left,
                         "width");
            // A list fits its dropped-down height to whole items.
            ExpectScaled(larger.rect.bottom - larger.rect.top, opened.rect.bottom - opened.rect.top,
                         "height", id == IDC_INTERFACE ? 8 : 2);
        }
        if (id == IDC_INTERFACE || id == IDC_PROGRESS) {
            ExpectScaled(larger.rect.left, opened.rect.left, "left");
            ExpectScaled(larger.rect.top, opened.rect.top, "top");
        }
        EXPECT_LE(larger.rect.right, probe.larger.client.right) << "inside the window";
        if (id != IDC_INTERFACE) { // the list drops down over the frame
            EXPECT_LE(larger.rect.bottom, probe.larger.client.bottom) << "inside the window";
        }
        // Back at the opening DPI, everything is where it was.
        EXPECT_NEAR(back.rect.left, opened.rect.left, 1);
        EXPECT_NEAR(back.rect.top, opened.rect.top, 1);
        EXPECT_NEAR(back.rect.right, opened.rect.right, 1);
        EXPECT_NEAR(back.rect.bottom, opened.rect.bottom, 1);
        EXPECT_EQ(back.fontHeight, opened.fontHeight);
    }
    // The title spans the wider client area within the scaled margins.
    const RECT title = probe.larger.controls[IDC_PAGE_VERSION].rect;
    ExpectScaled(title.left, probe.opened.controls[IDC_PAGE_VERSION].rect.left, "title margin");
    EXPECT_EQ(probe.larger.client.right - title.right, title.left);
}

std::wstring SelectedEntry(HWND combo) {
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    wchar_t text[128] = L"";
    if (index >= 0)
        SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
    return text;
}

// What the timer saw at each step: the entries and the one selected.
struct ListProbe {
    int step = 0;
    int tries = 0;
    std::vector<LRESULT> counts;
    std::vector<std::wstring> selected;
};
ListProbe listProbe;

void CALLBACK ChangeDevices(HWND, UINT, UINT_PTR timer, DWORD) {
    const HWND window = FindWindowW(nullptr, L"KYVA Software Update");
    const HWND combo = window ? GetDlgItem(window, IDC_INTERFACE) : nullptr;
    if (++listProbe.tries > 200 || (!combo && listProbe.step > 0)) {
        KillTimer(nullptr, timer);
        PostQuitMessage(1);
        return;
    }
    if (!combo)
        return; // not up yet
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    // Each step waits for the list to change (the window takes a burst of
    // device changes together, a little later).
    if (listProbe.step > 0 && count == listProbe.counts.back())
        return;
    listProbe.counts.push_back(count);
    listProbe.selected.push_back(SelectedEntry(combo));
    switch (listProbe.step++) {
    case 0: // COM3 plugged in
        FakePorts().push_back({3, "\\\\.\\COM3", "COM3"});
        break;
    case 1: // the user picks the cable; COM4 plugged in
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        FakePorts().push_back({4, "\\\\.\\COM4", "COM4"});
        break;
    case 2: // COM3 unplugged
        FakePorts().erase(FakePorts().begin() + 1);
        break;
    default:
        KillTimer(nullptr, timer);
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_PAGE_CLOSE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_PAGE_CLOSE)));
        return;
    }
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

TEST(Win32Window, DeviceChangesRefreshTheListAndKeepTheChoice) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    FakeComm() = FakeCommLog();
    FakePorts() = {{1, "\\\\.\\COM1", "COM1"}};
    DlgStartUp startUp;
    startUp.cmdLine = "kyvaprog";
    startUp.portScan = FakePortScan;
    CKYVAprogDlg dlg(startUp);
    CWin32DialogHost host(dlg);
    ASSERT_NE(SetTimer(nullptr, 0, 50, ChangeDevices), 0u);
    EXPECT_EQ(host.RunModal(), IDOK) << "closed by its Close button";
    EXPECT_EQ(listProbe.counts, std::vector<LRESULT>({2, 3, 4, 3}));
    EXPECT_EQ(listProbe.selected,
              std::vector<std::wstring>({L"Serial RS232 Port: COM1", L"Serial RS232 Port: COM1",
                                         L"USB HID Device Cable", L"USB HID Device Cable"}));
    FakePorts().clear();
}

} // namespace
