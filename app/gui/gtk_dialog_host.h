// The update dialog's window on the Linux desktop, drawn with GTK's own
// widgets: the page's elements are labels and buttons styled with CSS, and
// the interface list and the progress bar share one row under the status
// lines. The window sizes itself to its content at any text scale.
//
// All members are for the GTK main thread only, except Owner(), whose
// PostNotify any thread may call.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/dialog/dialog_host.h"
#include "app/gui/idle_notify_owner.h"

// What the window calls in the dialog, always on the GTK main thread.
struct GuiDialogEvents {
    std::function<void()> documentComplete; // the page is there (once per LoadPage)
    std::function<void()> buttonUpdate;     // a click on "ButtonUpdate"
    // A click on "ButtonClose", Esc, or the window manager's close (Alt+F4).
    std::function<void()> buttonClose;
    // WM_DEVCOMM_NOTIFY: type and record; the record is the callee's.
    std::function<void(uint32_t type, uintptr_t record)> notify;
    // The dialog asks to end with this result; false keeps the window open
    // (RunModal goes on until the next EndDialog). Unset: always ends.
    std::function<bool(int result)> ending;
};

class CGtkDialogHost : public CDialogHost {
  public:
    // A click on Update this soon after its caption changed is taken as the
    // second half of a double click and dropped: it would undo the press
    // the user has just made.
    static constexpr gint64 kCaptionSettleUs = 500 * 1000;
    // Status texts and the bar change on screen at most this often.
    static constexpr guint kRefreshMs = 200;
    // A device plugged in makes several nodes in a row: they are taken
    // together, this long after the first.
    static constexpr guint kDeviceSettleMs = 300;

    // Builds the window (not shown yet) with both controls visible. Needs
    // GTK initialised.
    explicit CGtkDialogHost(GuiDialogEvents events);
    // Refuses further notifications, frees the unhandled ones and destroys
    // the window.
    ~CGtkDialogHost() override;
    CGtkDialogHost(const CGtkDialogHost &) = delete;
    CGtkDialogHost &operator=(const CGtkDialogHost &) = delete;

    // The elements exist from the start; documentComplete follows from the
    // main loop, before the window is first drawn.
    void LoadPage();
    // Shows the window and runs the main loop until EndDialog ends it;
    // returns its result (IDCANCEL when the window went away without one).
    int RunModal();

    // Calls `changed` on the main loop when a serial port or a HID node has
    // appeared in or gone from one of `dirs`; replaces any earlier watch.
    void WatchDevices(const std::vector<std::string> &dirs, std::function<void()> changed);
    // The percentage, rate and time left shown beside the bar.
    void SetProgressFigures(const std::string &text);

    GtkWindow *Window() const { return window_; }
    GtkComboBox *Combo() const { return GTK_COMBO_BOX(combo_); }
    GtkProgressBar *Progress() const { return GTK_PROGRESS_BAR(progress_); }
    GtkLabel *ProgressFigures() const { return GTK_LABEL(figures_); }
    // The widget of a page element by id (a label or a button); null when
    // the page has none.
    GtkWidget *ElementWidget(const char *id) const;
    // The text last set on an element, shown or about to be; empty when the
    // page has no such element.
    std::string LatestText(const char *id) const;

    Element GetElement(const char *id) override;
    bool SetElementInnerText(Element element, const std::string &text) override;
    void SetIcons() override;
    void EndDialog(int result) override;
    CIdleNotifyOwner *Owner() override { return &owner_; }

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
    void BuildWindow();
    GtkWidget *BuildTitle();
    GtkWidget *BuildStatusLines();
    GtkWidget *BuildControlRow();
    GtkWidget *BuildNotice();
    GtkWidget *BuildButtons();
    void StopWatchingDevices();
    GtkWidget *AddLabel(const char *id, const char *text, const char *styleClass);
    void OnUpdateClicked();
    void OnClose(); // the Close button, Esc or the window manager's close
    void QueueRefresh();
    // False when nothing was pending.
    bool ShowPending();
    void AnnounceStatus();
    static gboolean OnRefresh(gpointer self);

    static gboolean OnPageLoaded(gpointer self);
    static gboolean OnKeyPress(GtkWidget *, GdkEventKey *event, gpointer self);
    static gboolean OnDeleteEvent(GtkWidget *, GdkEvent *, gpointer self);

    GuiDialogEvents events_;
    CIdleNotifyOwner owner_;
    GtkWindow *window_ = nullptr;
    GtkWidget *combo_ = nullptr;
    GtkWidget *progress_ = nullptr;
    GtkWidget *progressSlot_ = nullptr; // shown and hidden with the bar
    GtkWidget *figures_ = nullptr;      // beside the bar
    GtkCssProvider *css_ = nullptr;
    GtkWidget *status_ = nullptr; // the three status lines, announced as one
    GMainLoop *loop_ = nullptr;
    guint pageLoaded_ = 0; // pending load notification
    guint refresh_ = 0;    // pending display of the latest texts and bar
    int deviceWatch_ = -1;
    guint deviceWatchSource_ = 0;
    guint deviceSettle_ = 0; // pending call of deviceChanged_
    std::function<void()> deviceChanged_;
    std::map<GtkWidget *, std::string> pendingTexts_;
    std::string announcedKind_;   // the last status announced, up to its first figure
    double pendingFraction_ = -1; // none pending
    int result_ = 0;              // EndDialog's result; 0 while the dialog runs
    gint64 updateCaptionChangedUs_ = 0;
    std::map<std::string, GtkWidget *> elements_;
    std::vector<int32_t> itemData_;
    int progressLow_ = 0;
    int progressHigh_ = 100; // a fresh progress bar counts to 100
    int progressPos_ = 0;
};
