#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/dialog/kyvaprog_dlg.h"
#include "app/text/wide_text.h"
#include "app/win32/resource_ids.h"
#include "app/win32/win32_dialog_host.h"

namespace {

// Posted to the window by itself once it is initialised: the page has
// "loaded" (its elements exist from the start, there is nothing to fetch).
constexpr UINT WM_PAGE_LOADED = WM_APP + 1;

// A device plugged in brings several device changes in a row: they are
// taken together, this long after the first. The figures beside the bar
// change this often while a run goes on.
enum : UINT_PTR { DEVICE_SETTLE_TIMER = 1, FIGURES_TIMER = 2 };
constexpr UINT DEVICE_SETTLE_MS = 300;
constexpr UINT FIGURES_MS = 250;

// The page's look: a light grey body, the title on white, Arial. Sizes in
// pixels at 96 dots per inch, scaled to the window's.
constexpr COLORREF PAGE_COLOUR = RGB(211, 211, 211);
constexpr COLORREF TITLE_COLOUR = RGB(255, 255, 255);
constexpr int TITLE_FONT_PX = 20;
constexpr int MAKER_FONT_PX = 10;
constexpr int STATUS_FONT_PX = 18;
constexpr int BODY_MARGIN_PX = 8;
constexpr int CELL_INSET_PX = 3; // cell spacing and padding of the tables
constexpr int BUTTON_WIDTH_PX = 100;
constexpr int BUTTON_HEIGHT_PX = 24;
constexpr int BUTTON_GAP_PX = 4; // the non-breaking space between them

struct PageElement {
    const char *id;
    int control;
};
const PageElement kElements[] = {
    {"KYVAversion", IDC_PAGE_VERSION}, {"TD1", IDC_PAGE_MAKER},
    {"StL1", IDC_PAGE_STL1},           {"StL2", IDC_PAGE_STL2},
    {"StL3", IDC_PAGE_STL3},           {"ButtonUpdate", IDC_PAGE_UPDATE},
    {"ButtonClose", IDC_PAGE_CLOSE},   {"Notice", IDC_PAGE_NOTICE},
};

// The negative height asks for the height of the characters themselves, without the font's
// internal leading.
HFONT ArialFont(int pixels) {
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Arial");
}

} // namespace

void CWindowNotifyOwner::Attach(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
}

void CWindowNotifyOwner::Detach() {
    HWND window;
    {
        // The window is cleared under the lock before the queue is emptied. PostNotify posts under
        // the same lock, so no record can be queued after the loop below has finished and be left
        // unfreed.
        std::lock_guard<std::mutex> lock(mutex_);
        window = window_;
        window_ = nullptr;
    }
    if (!window)
        return;
    MSG message;
    // Each queued notification carries a record in lParam that was allocated with malloc and would
    // be lost with the window. The filter leaves the window's other posted messages alone.
    while (PeekMessageW(&message, window, WM_DEVCOMM_NOTIFY, WM_DEVCOMM_NOTIFY, PM_REMOVE))
        free(reinterpret_cast<void *>(message.lParam));
}

bool CWindowNotifyOwner::PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) {
    std::lock_guard<std::mutex> lock(mutex_);
    // False means that nothing was queued, so neither the window nor Detach will free the record
    // in lparam. PostMessageW returns without waiting for the window's thread, so the lock is held
    // only briefly.
    return window_ && PostMessageW(window_, id, wparam, lparam);
}

CWin32DialogHost::CWin32DialogHost(CKYVAprogDlg &dlg) : dlg_(dlg) {
    pageBrush_ = CreateSolidBrush(PAGE_COLOUR);
    titleBrush_ = CreateSolidBrush(TITLE_COLOUR);
    dlg_.SetHost(this);
}

CWin32DialogHost::~CWin32DialogHost() {
    // The dialog object lets go of the host first, while it is still whole.
    dlg_.SetHost(nullptr);
    for (HGDIOBJ object : {HGDIOBJ(titleFont_), HGDIOBJ(makerFont_), HGDIOBJ(statusFont_),
                           HGDIOBJ(controlFont_), HGDIOBJ(pageBrush_), HGDIOBJ(titleBrush_)}) {
        if (object)
            DeleteObject(object);
    }
    for (HICON icon : {bigIcon_, smallIcon_}) {
        if (icon)
            DestroyIcon(icon);
    }
}

int CWin32DialogHost::RunModal() {
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_KYVAPROG_DIALOG), nullptr,
                        DialogProc, reinterpret_cast<LPARAM>(this));
    // DialogBoxParamW returns 0 or -1 when the window could not be made; these and any other
    // result but IDOK become IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}

INT_PTR CALLBACK CWin32DialogHost::DialogProc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto *self = reinterpret_cast<CWin32DialogHost *>(lparam);
        // Stored before OnInit, because creating and changing controls there already sends
        // messages back through this procedure.
        SetWindowLongPtrW(window, GWLP_USERDATA, lparam);
        self->OnInit(window);
        return TRUE;
    }
    auto *self = reinterpret_cast<CWin32DialogHost *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no host is stored yet;
    // they get the default handling.
    return self ? self->OnMessage(message, wparam, lparam) : FALSE;
}

void CWin32DialogHost::OnInit(HWND window) {
    window_ = window;
    // The dialog template scales with its font; the page's own sizes are
    // scaled here, once the window knows its display's DPI.
    const HDC dc = GetDC(window);
    dpi_ = dc ? GetDeviceCaps(dc, LOGPIXELSY) : USER_DEFAULT_SCREEN_DPI;
    if (dc)
        ReleaseDC(window, dc);
    combo_ = GetDlgItem(window, IDC_INTERFACE);
    progress_ = GetDlgItem(window, IDC_PROGRESS);
    KeepTemplateLayout();
    owner_.Attach(window);
    CreatePage();
    LayoutPage();
    dlg_.OnInitDialog();
    // Ports come with WM_DEVICECHANGE on their own; HID interfaces only to
    // a window that asks for them.
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    deviceNotify_ = RegisterDeviceNotificationW(
        window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    PostMessageW(window, WM_PAGE_LOADED, 0, 0);
}

// What the template made at the opening DPI, kept at 96 DPI: the two native
// controls' places (the list with its dropped-down height) and the font.
void CWin32DialogHost::KeepTemplateLayout() {
    // Turns screen coordinates into client ones, then scales them down: at 144 DPI a left edge of
    // 150 is kept as 100.
    auto at96 = [this](RECT rect) {
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT *>(&rect), 2);
        return RECT{MulDiv(rect.left, USER_DEFAULT_SCREEN_DPI, dpi_),
                    MulDiv(rect.top, USER_DEFAULT_SCREEN_DPI, dpi_),
                    MulDiv(rect.right, USER_DEFAULT_SCREEN_DPI, dpi_),
                    MulDiv(rect.bottom, USER_DEFAULT_SCREEN_DPI, dpi_)};
    };
    RECT rect = {};
    GetWindowRect(progress_, &rect);
    progressAt96_ = at96(rect);
    GetWindowRect(combo_, &rect);
    // The window rectangle of a closed list covers only its visible field. The dropped-down height
    // is taken instead, because that is what a later SetWindowPos on a drop-down list sets.
    RECT dropped = rect;
    SendMessageW(combo_, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    rect.bottom = rect.top + (dropped.bottom - dropped.top);
    comboAt96_ = at96(rect);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    if (!font || !GetObjectW(font, sizeof dialogFontAt96_, &dialogFontAt96_))
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof dialogFontAt96_, &dialogFontAt96_);
    // The sign survives the scaling, and with it the meaning of the height: -18 at 144 DPI is kept
    // as -12.
    dialogFontAt96_.lfHeight = MulDiv(dialogFontAt96_.lfHeight, USER_DEFAULT_SCREEN_DPI, dpi_);
}

// The window moved to a display of another DPI: the system's suggested
// frame, then the page and the controls at the new scale.
void CWin32DialogHost::OnDpiChanged(int dpi, const RECT &suggested) {
    if (dpi <= 0 || dpi == dpi_)
        return;
    // Set before the resize and the layout, since Px reads it for every size.
    dpi_ = dpi;
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutPage();
    InvalidateRect(window_, nullptr, TRUE);
}

INT_PTR CWin32DialogHost::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAGE_LOADED:
        dlg_.OnDocumentComplete();
        FollowRun();
        return TRUE;
    case WM_DEVICECHANGE:
        if (wparam == DBT_DEVNODES_CHANGED || wparam == DBT_DEVICEARRIVAL ||
            wparam == DBT_DEVICEREMOVECOMPLETE)
            SetTimer(window_, DEVICE_SETTLE_TIMER, DEVICE_SETTLE_MS, nullptr);
        return TRUE;
    case WM_TIMER:
        OnTimer(wparam);
        return TRUE;
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT *>(lparam));
        return TRUE;
    case WM_DEVCOMM_NOTIFY:
        dlg_.OnDevCommNotify(uint32_t(wparam), reinterpret_cast<void *>(lparam));
        FollowRun();
        return TRUE;
    case WM_COMMAND:
        OnCommand(LOWORD(wparam), HIWORD(wparam));
        return TRUE;
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(pageBrush_);
    case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
        if ((id < IDC_PAGE_VERSION || id > IDC_PAGE_STL3) && id != IDC_PAGE_NOTICE &&
            id != IDC_PROGRESS_FIGURES)
            return FALSE; // the list's edit field when disabled
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<INT_PTR>(id == IDC_PAGE_VERSION ? titleBrush_ : pageBrush_);
    }
    case WM_DESTROY:
        if (deviceNotify_)
            UnregisterDeviceNotification(deviceNotify_);
        deviceNotify_ = nullptr;
        owner_.Detach();
        window_ = combo_ = progress_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void CWin32DialogHost::OnCommand(int id, int code) {
    if (id == IDC_PAGE_UPDATE && code == BN_CLICKED) {
        dlg_.OnButtonUpdate();
        FollowRun();
    } else if (id == IDC_PAGE_CLOSE && code == BN_CLICKED)
        dlg_.OnButtonClose();
    else if (id == IDCANCEL)
        dlg_.OnButtonClose(); // Esc or Alt+F4: the window ends only the dialog's way
}

void CWin32DialogHost::OnTimer(UINT_PTR timer) {
    if (timer == DEVICE_SETTLE_TIMER) {
        KillTimer(window_, DEVICE_SETTLE_TIMER);
        dlg_.OnDeviceChange();
    } else if (timer == FIGURES_TIMER) {
        SetDlgItemTextW(window_, IDC_PROGRESS_FIGURES,
                        WideFromUtf8(figures_.Text(int64_t(GetTickCount64()))).c_str());
    }
}

void CWin32DialogHost::FollowRun() {
    const bool running = figures_.Follow(dlg_, int64_t(GetTickCount64()));
    if (running && !figuresTimer_) {
        SetDlgItemTextW(window_, IDC_PROGRESS_FIGURES, L"");
        figuresTimer_ = SetTimer(window_, FIGURES_TIMER, FIGURES_MS, nullptr) != 0;
    } else if (!running && figuresTimer_) {
        KillTimer(window_, FIGURES_TIMER);
        figuresTimer_ = false;
    }
}

void CWin32DialogHost::CreatePage() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    auto make = [&](const wchar_t *cls, const wchar_t *text, DWORD style, int id) {
        CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                        reinterpret_cast<HMENU>(INT_PTR(id)), instance, nullptr);
    };
    const DWORD text = SS_NOPREFIX | SS_ENDELLIPSIS;
    make(L"STATIC", L"VARNOMETER KYVA Software version X.XX", text | SS_CENTER, IDC_PAGE_VERSION);
    make(L"STATIC", L"VARNOMETER Systems", text | SS_RIGHT, IDC_PAGE_MAKER);
    for (int row = 0; row < 3; row++) {
        wchar_t initial[64];
        swprintf(initial, 64, L"VARNOMETER System status on update line %d", row + 1);
        make(L"STATIC", initial, text | SS_CENTER, IDC_PAGE_STL1 + row);
    }
    make(L"STATIC", L"", SS_NOPREFIX | SS_CENTER, IDC_PAGE_NOTICE); // wraps
    make(L"STATIC", L"", text | SS_LEFT, IDC_PROGRESS_FIGURES);
    make(L"BUTTON", L"Update", WS_TABSTOP | BS_PUSHBUTTON, IDC_PAGE_UPDATE);
    make(L"BUTTON", L"Close", WS_TABSTOP | BS_PUSHBUTTON, IDC_PAGE_CLOSE);
    // The native controls lie over the page.
    for (HWND control : {combo_, progress_})
        SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Fonts at the window's DPI for the page and the controls.
void CWin32DialogHost::MakeFonts() {
    // Overwrites the handles without deleting the fonts they held; LayoutPage saves those
    // beforehand and deletes them.
    titleFont_ = ArialFont(Px(TITLE_FONT_PX));
    makerFont_ = ArialFont(Px(MAKER_FONT_PX));
    statusFont_ = ArialFont(Px(STATUS_FONT_PX));
    LOGFONTW control = dialogFontAt96_;
    control.lfHeight = Px(control.lfHeight);
    controlFont_ = CreateFontIndirectW(&control);
}

// The page's four tables, each the full width: the title (16% of the
// height, white), the maker's line (10%), the three status lines (40%),
// and the buttons' row (34%) with the buttons at its lower right; the two
// native controls where the template put them. Everything at dpi_.
void CWin32DialogHost::LayoutPage() {
    // The fonts in use go once the controls have their new ones.
    const HFONT old[] = {titleFont_, makerFont_, statusFont_, controlFont_};
    MakeFonts();
    RECT client;
    GetClientRect(window_, &client);
    const int left = Px(BODY_MARGIN_PX);
    const int top = Px(BODY_MARGIN_PX);
    const int width = client.right - 2 * left;
    const int height = client.bottom - 2 * top;
    const int inset = Px(CELL_INSET_PX);
    const int buttonWidth = Px(BUTTON_WIDTH_PX);
    const int buttonHeight = Px(BUTTON_HEIGHT_PX);
    const int titleBottom = top + height * 16 / 100;
    const int makerBottom = titleBottom + height * 10 / 100;
    const int statusBottom = makerBottom + height * 40 / 100;
    const int bottom = top + height;

    // The font first: a list fits its dropped-down height to its items.
    auto place = [&](HWND control, int x, int y, int w, int h, HFONT font) {
        if (font)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    auto item = [this](int id) { return GetDlgItem(window_, id); };
    place(item(IDC_PAGE_VERSION), left, top, width, titleBottom - top, titleFont_);
    place(item(IDC_PAGE_MAKER), left + inset, titleBottom + inset, width - 2 * inset,
          makerBottom - titleBottom, makerFont_);
    const int rowHeight = (statusBottom - makerBottom) / 3;
    for (int row = 0; row < 3; row++)
        place(item(IDC_PAGE_STL1 + row), left, makerBottom + row * rowHeight + inset, width,
              rowHeight - inset, statusFont_);
    const int buttonTop = bottom - inset - buttonHeight;
    const int closeLeft = left + width - inset - buttonWidth;
    place(item(IDC_PAGE_UPDATE), closeLeft - Px(BUTTON_GAP_PX) - buttonWidth, buttonTop,
          buttonWidth, buttonHeight, controlFont_);
    place(item(IDC_PAGE_CLOSE), closeLeft, buttonTop, buttonWidth, buttonHeight, controlFont_);
    place(combo_, Px(comboAt96_.left), Px(comboAt96_.top), Px(comboAt96_.right - comboAt96_.left),
          Px(comboAt96_.bottom - comboAt96_.top), controlFont_);
    // The bar where the template has it, shortened to leave room for its
    // figures on the right; under it the notice, left of the buttons.
    const int barLeft = Px(progressAt96_.left);
    const int barTop = Px(progressAt96_.top);
    const int barRight = Px(progressAt96_.right);
    const int barHeight = Px(progressAt96_.bottom - progressAt96_.top);
    const int barWidth = (barRight - barLeft) / 2;
    place(progress_, barLeft, barTop, barWidth, barHeight, nullptr);
    place(item(IDC_PROGRESS_FIGURES), barLeft + barWidth + inset, barTop - Px(2),
          barRight - barLeft - barWidth - inset, barHeight + Px(4), controlFont_);
    const int noticeTop = barTop + barHeight + inset;
    place(item(IDC_PAGE_NOTICE), left, noticeTop,
          closeLeft - Px(BUTTON_GAP_PX) - buttonWidth - inset - left, bottom - noticeTop,
          controlFont_);
    for (HFONT font : old) {
        if (font)
            DeleteObject(font);
    }
}

// MulDiv rounds to the nearest pixel: at 144 DPI 20 becomes 30, at 120 DPI 3 becomes 4. Negative
// font heights keep their sign.
int CWin32DialogHost::Px(int pixels) const {
    return MulDiv(pixels, dpi_, USER_DEFAULT_SCREEN_DPI);
}

CDialogHost::Element CWin32DialogHost::GetElement(const char *id) {
    // Null before the window exists, after it is destroyed and for an unknown name;
    // SetElementInnerText turns a null element into false.
    if (!window_ || !id)
        return nullptr;
    for (const PageElement &element : kElements) {
        if (strcmp(element.id, id) == 0)
            return GetDlgItem(window_, element.control);
    }
    return nullptr;
}

bool CWin32DialogHost::SetElementInnerText(Element element, const std::string &text) {
    return element && SetWindowTextW(static_cast<HWND>(element), WideFromUtf8(text).c_str());
}

void CWin32DialogHost::SetIcons() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Loaded once and reused by later calls. WM_SETICON does not take the icon over, so it must
    // stay alive while the window shows it; the destructor destroys it.
    if (!bigIcon_)
        bigIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_KYVAPROG),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                 GetSystemMetrics(SM_CYICON), 0));
    if (!smallIcon_)
        smallIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_KYVAPROG),
                                                   IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

void CWin32DialogHost::EndDialog(int result) {
    // The leading :: picks the Windows function; without it the method would call itself. The
    // window goes only after the current message has been handled.
    if (window_)
        ::EndDialog(window_, result);
}

void CWin32DialogHost::ComboInitStorage(int items, int bytes) {
    SendMessageW(combo_, CB_INITSTORAGE, WPARAM(items), LPARAM(bytes));
}

void CWin32DialogHost::ComboResetContent() {
    SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
}

int CWin32DialogHost::ComboAddString(const std::string &text) {
    if (!combo_)
        return -1;
    const std::wstring wide = WideFromUtf8(text);
    const LRESULT index =
        SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    // The list reports an error as -1 and a lack of memory as -2; callers see -1 for both.
    return index < 0 ? -1 : int(index);
}

void CWin32DialogHost::ComboSetItemData(int index, int32_t data) {
    SendMessageW(combo_, CB_SETITEMDATA, WPARAM(index), LPARAM(data));
}

int32_t CWin32DialogHost::ComboGetItemData(int index) {
    if (!combo_)
        return -1;
    // The value is widened when stored and narrowed back here, so negative numbers survive. An
    // invalid index also gives -1, which cannot be told from a stored -1.
    return int32_t(SendMessageW(combo_, CB_GETITEMDATA, WPARAM(index), 0));
}

int CWin32DialogHost::ComboGetCurSel() {
    // The list itself answers -1 when nothing is selected, the same as for a missing list.
    return combo_ ? int(SendMessageW(combo_, CB_GETCURSEL, 0, 0)) : -1;
}

void CWin32DialogHost::ComboSetCurSel(int index) {
    // An index of -1 clears the selection.
    SendMessageW(combo_, CB_SETCURSEL, WPARAM(index), 0);
}

void CWin32DialogHost::ComboEnable(bool enable) {
    EnableWindow(combo_, enable);
}

void CWin32DialogHost::ComboShow(bool show) {
    ShowWindow(combo_, show ? SW_SHOW : SW_HIDE);
    // The list hides when a run starts and shows when it ends. Focus left
    // on a hidden list is focus nowhere, and then Esc does nothing; on the
    // Update button (Abort while running) it keeps the keyboard working.
    if (!window_ || show)
        return;
    const HWND focus = GetFocus();
    // Focus is moved if it is nowhere, on the list or its edit field, or not on a child of this
    // window; a user already on another control is left there. WM_NEXTDLGCTL is used because,
    // unlike SetFocus, it also updates the default button.
    if (!focus || focus == combo_ || IsChild(combo_, focus) || !IsChild(window_, focus))
        SendMessageW(window_, WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(GetDlgItem(window_, IDC_PAGE_UPDATE)), TRUE);
}

void CWin32DialogHost::ProgressSetRange(int low, int high) {
    // The 32-bit form of the message takes both limits whole; the older one packs them into 16
    // bits each.
    SendMessageW(progress_, PBM_SETRANGE32, WPARAM(low), LPARAM(high));
}

void CWin32DialogHost::ProgressSetPos(int pos) {
    SendMessageW(progress_, PBM_SETPOS, WPARAM(pos), 0);
}

void CWin32DialogHost::ProgressShow(bool show) {
    ShowWindow(progress_, show ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(window_, IDC_PROGRESS_FIGURES), show ? SW_SHOW : SW_HIDE);
}
