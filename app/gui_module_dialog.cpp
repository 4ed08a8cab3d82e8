#include "app/gui_module_dialog.h"

#include <cstdio>

#include "app/console/window_report.h"
#include "app/dialog/kyvaprog_dlg.h"

// The module's window as the dialog's host and owner: each call goes to
// the module's table.
class CGuiModuleDialog::CTableHost : public CDialogHost, public PlatOwner {
  public:
    explicit CTableHost(const kyva_gui_host &table) : t_(table) {}

    Element GetElement(const char *id) override { return t_.get_element(t_.ctx, id); }
    bool SetElementInnerText(Element element, const std::string &text) override {
        return t_.set_element_inner_text(t_.ctx, element, text.data(), text.size()) != 0;
    }
    void SetIcons() override { t_.set_icons(t_.ctx); }
    void EndDialog(int result) override { t_.end_dialog(t_.ctx, result); }
    PlatOwner *Owner() override { return this; }
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override {
        return t_.post_notify(t_.ctx, id, wparam, lparam) != 0;
    }

    void ComboInitStorage(int items, int bytes) override {
        t_.combo_init_storage(t_.ctx, items, bytes);
    }
    void ComboResetContent() override { t_.combo_reset_content(t_.ctx); }
    int ComboAddString(const std::string &text) override {
        return t_.combo_add_string(t_.ctx, text.data(), text.size());
    }
    void ComboSetItemData(int index, int32_t data) override {
        t_.combo_set_item_data(t_.ctx, index, data);
    }
    int32_t ComboGetItemData(int index) override { return t_.combo_get_item_data(t_.ctx, index); }
    int ComboGetCurSel() override { return t_.combo_get_cur_sel(t_.ctx); }
    void ComboSetCurSel(int index) override { t_.combo_set_cur_sel(t_.ctx, index); }
    void ComboEnable(bool enable) override { t_.combo_enable(t_.ctx, enable); }
    void ComboShow(bool show) override { t_.combo_show(t_.ctx, show); }

    void ProgressSetRange(int low, int high) override { t_.progress_set_range(t_.ctx, low, high); }
    void ProgressSetPos(int pos) override { t_.progress_set_pos(t_.ctx, pos); }
    void ProgressShow(bool show) override { t_.progress_show(t_.ctx, show); }

  private:
    const kyva_gui_host t_;
};

CGuiModuleDialog::CGuiModuleDialog(CKYVAprogDlg &dlg) : dlg_(dlg), table_(MakeTable(this)) {}

CGuiModuleDialog::~CGuiModuleDialog() {
    if (host_)
        dlg_.SetHost(nullptr);
}

kyva_gui_dialog CGuiModuleDialog::MakeTable(CGuiModuleDialog *self) {
    kyva_gui_dialog t = {};
    t.version = KYVA_GUI_INTERFACE_VERSION;
    t.size = sizeof t;
    t.ctx = self;
    t.set_host = [](void *ctx, const kyva_gui_host *host) {
        CGuiModuleDialog &me = Self(ctx);
        std::unique_ptr<CTableHost> next(host ? new CTableHost(*host) : nullptr);
        me.dlg_.SetHost(next.get());
        me.host_ = std::move(next);
    };
    t.init_dialog = [](void *ctx) { Self(ctx).dlg_.OnInitDialog(); };
    t.document_complete = [](void *ctx) { Self(ctx).dlg_.OnDocumentComplete(); };
    t.button_update = [](void *ctx) { Self(ctx).dlg_.OnButtonUpdate(); };
    t.button_close = [](void *ctx) {
        CKYVAprogDlg &dlg = Self(ctx).dlg_;
        const bool aborts = dlg.Running() && dlg.AutomaticMode();
        dlg.OnButtonClose();
        if (aborts)
            WriteWindowOutcome(dlg, stderr);
    };
    t.device_change = [](void *ctx) { Self(ctx).dlg_.OnDeviceChange(); };
    t.notify = [](void *ctx, uint32_t type, uintptr_t record) {
        Self(ctx).dlg_.OnDevCommNotify(type, reinterpret_cast<void *>(record));
    };
    t.follow_figures = [](void *ctx, int64_t now_ms) {
        CGuiModuleDialog &me = Self(ctx);
        return int(me.figures_.Follow(me.dlg_, now_ms));
    };
    t.figures_text = [](void *ctx, int64_t now_ms) {
        CGuiModuleDialog &me = Self(ctx);
        me.figuresText_ = me.figures_.Text(now_ms);
        return me.figuresText_.c_str();
    };
    t.run_ended = [](void *ctx) {
        CKYVAprogDlg &dlg = Self(ctx).dlg_;
        WriteWindowOutcome(dlg, stderr);
        return int(dlg.Outcome() == OUTCOME_COMPLETE || dlg.Outcome() == OUTCOME_ABORTED);
    };
    return t;
}
