#include "app/dialog/dialog_controls.h"

void CComboBox::InitStorage(int items, int bytes) {
    if (host_)
        host_->ComboInitStorage(items, bytes);
}

void CComboBox::ResetContent() {
    if (host_)
        host_->ComboResetContent();
}

int CComboBox::AddString(const std::string &text) {
    return host_ ? host_->ComboAddString(text) : -1;
}

void CComboBox::SetItemData(int index, int32_t data) {
    if (host_)
        host_->ComboSetItemData(index, data);
}

int32_t CComboBox::GetItemData(int index) {
    return host_ ? host_->ComboGetItemData(index) : -1;
}

int CComboBox::GetCurSel() {
    // The -1 can go straight into GetItemData(), where ConsoleHost answers -1 again.
    return host_ ? host_->ComboGetCurSel() : -1;
}

void CComboBox::SetCurSel(int index) {
    if (host_)
        host_->ComboSetCurSel(index);
}

void CComboBox::EnableWindow(bool enable) {
    if (host_)
        host_->ComboEnable(enable);
}

void CComboBox::ShowWindow(bool show) {
    if (host_)
        host_->ComboShow(show);
}

void CProgressCtrl::SetRange(int low, int high) {
    if (host_)
        host_->ProgressSetRange(low, high);
}

void CProgressCtrl::SetPos(int pos) {
    if (host_)
        host_->ProgressSetPos(pos);
}

void CProgressCtrl::ShowWindow(bool show) {
    if (host_)
        host_->ProgressShow(show);
}
