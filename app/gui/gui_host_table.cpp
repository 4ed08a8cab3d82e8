/*
 * Presents a CGtkDialogHost as a table of plain function pointers, so a dialog can drive its
 * window without calling the C++ class. Each entry gets the table's ctx back as its first
 * argument, recovers the host from it and forwards the call, turning ints into bools and
 * pointer-length pairs into strings.
 */
#include "app/gui/gui_host_table.h"

#include <string>

namespace {

CGtkDialogHost &Host(void *ctx) {
    return *static_cast<CGtkDialogHost *>(ctx);
}

} // namespace

// The table borrows the host, so its entries must not be called once the host is destroyed.
// Lambdas convert to function pointers only while they capture nothing, hence ctx.
kyva_gui_host GuiHostTable(CGtkDialogHost *host) {
    kyva_gui_host t = {};
    t.version = KYVA_GUI_INTERFACE_VERSION;
    t.size = sizeof t;
    t.ctx = host;
    t.get_element = [](void *ctx, const char *id) { return Host(ctx).GetElement(id); };
    t.set_element_inner_text = [](void *ctx, void *element, const char *text, size_t length) {
        return int(Host(ctx).SetElementInnerText(element, std::string(text, length)));
    };
    t.set_icons = [](void *ctx) { Host(ctx).SetIcons(); };
    // The host's ending callback can refuse, leaving the window open; the caller gets no result
    // telling so.
    t.end_dialog = [](void *ctx, int result) { Host(ctx).EndDialog(result); };
    t.post_notify = [](void *ctx, uint32_t id, uintptr_t wparam, uintptr_t lparam) {
        return int(Host(ctx).Owner()->PostNotify(id, wparam, lparam));
    };
    t.combo_init_storage = [](void *ctx, int items, int bytes) {
        Host(ctx).ComboInitStorage(items, bytes);
    };
    t.combo_reset_content = [](void *ctx) { Host(ctx).ComboResetContent(); };
    t.combo_add_string = [](void *ctx, const char *text, size_t length) {
        return Host(ctx).ComboAddString(std::string(text, length));
    };
    t.combo_set_item_data = [](void *ctx, int index, int32_t data) {
        Host(ctx).ComboSetItemData(index, data);
    };
    // Gives -1 outside the list, as for index 3 with three entries.
    t.combo_get_item_data = [](void *ctx, int index) { return Host(ctx).ComboGetItemData(index); };
    t.combo_get_cur_sel = [](void *ctx) { return Host(ctx).ComboGetCurSel(); };
    // A negative index clears the selection; one past the last entry changes nothing.
    t.combo_set_cur_sel = [](void *ctx, int index) { Host(ctx).ComboSetCurSel(index); };
    t.combo_enable = [](void *ctx, int enable) { Host(ctx).ComboEnable(enable != 0); };
    t.combo_show = [](void *ctx, int show) { Host(ctx).ComboShow(show != 0); };
    t.progress_set_range = [](void *ctx, int low, int high) {
        Host(ctx).ProgressSetRange(low, high);
    };
    t.progress_set_pos = [](void *ctx, int pos) { Host(ctx).ProgressSetPos(pos); };
    t.progress_show = [](void *ctx, int show) { Host(ctx).ProgressShow(show != 0); };
    return t;
}
