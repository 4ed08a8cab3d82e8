// The update dialog's window on the Linux desktop: a GTK window whose
// client area is a WebKit view showing the dialog's page, with the
// interface list (a combo box with an edit field) and the progress bar laid
// over it where the dialog template puts them.
//
// All members are for the GTK main thread only, except Owner(), whose
// PostNotify any thread may call.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog/dialog_host.h"
#include "app/gui/idle_notify_owner.h"

// What the window calls in the dialog, always on the GTK main thread.
struct GuiDialogEvents {
    std::function<void()> documentComplete; // each finished load of the page
    std::function<void()> buttonUpdate;     // a click on "ButtonUpdate"
    std::function<void()> buttonClose;      // a click on "ButtonClose"
    // WM_DEVCOMM_NOTIFY: type and record; the record is the callee's.
    std::function<void(uint32_t type, uintptr_t record)> notify;
};

class CGtkDialogHost : public CDialogHost {
  public:
    // Builds the window (not shown yet) with both controls visible. Needs
    // GTK initialised.
    explicit CGtkDialogHost(GuiDialogEvents events);
    // Refuses further notifications, frees the unhandled ones and destroys
    // the window.
    ~CGtkDialogHost() override;
    CGtkDialogHost(const CGtkDialogHost &) = delete;
    CGtkDialogHost &operator=(const CGtkDialogHost &) = delete;

    // Starts loading the page; documentComplete follows when it has loaded.
    void LoadPage();
    // Shows the window and runs the main loop until EndDialog; returns its
    // result (IDCANCEL when the window went away without one).
    int RunModal();

    GtkWindow *Window() const { return window_; }
    WebKitWebView *WebView() const { return view_; }
    GtkComboBox *Combo() const { return GTK_COMBO_BOX(combo_); }
    GtkProgressBar *Progress() const { return GTK_PROGRESS_BAR(progress_); }

    Element GetElement(const char *id) override;
    bool SetElementInnerText(Element element, const std::string &text) override;
    void SetIcons() override;
    void EndDialog(int result) override;
    PlatOwner *Owner() override { return &owner_; }

    void ComboInitStorage(int items, int bytes) override;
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
    struct PageElement {
        std::string id;
        bool present = false; // in the page of the last finished load
    };

    void BuildWindow();
    void BuildWebView();
    void BuildControls(GtkOverlay *overlay);
    void QueryElementIds();
    void OnElementIds(const std::vector<std::string> &ids);
    void OnScriptMessage(const std::string &buttonId);

    static void OnLoadChanged(WebKitWebView *view, WebKitLoadEvent event, gpointer self);
    static void OnElementIdsReady(GObject *view, GAsyncResult *result, gpointer self);
    static void OnScriptMessageReceived(WebKitUserContentManager *manager,
                                        WebKitJavascriptResult *message, gpointer self);

    GuiDialogEvents events_;
    CIdleNotifyOwner owner_;
    GtkWindow *window_ = nullptr;
    WebKitWebView *view_ = nullptr;
    GtkWidget *combo_ = nullptr;
    GtkWidget *progress_ = nullptr;
    GCancellable *cancellable_ = nullptr; // ends callbacks that outlive the host
    GMainLoop *loop_ = nullptr;
    int result_ = 0; // EndDialog's result; 0 while the dialog runs
    std::map<std::string, std::unique_ptr<PageElement>> elements_;
    std::vector<int32_t> itemData_;
    int progressLow_ = 0;
    int progressHigh_ = 100; // a fresh progress bar counts to 100
    int progressPos_ = 0;
};
