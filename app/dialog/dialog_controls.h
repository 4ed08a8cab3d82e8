// The dialog's two native controls, as the dialog sees them: thin handles
// that forward to whichever host shows the window. Unbound (no host yet),
// they do nothing and read as "no entry".
#pragma once

#include <cstdint>
#include <string>

#include "app/dialog/dialog_host.h"

class CComboBox {
  public:
    void Bind(CDialogHost *host) { host_ = host; }
    void InitStorage(int items, int bytes);
    void ResetContent();
    int AddString(const std::string &text); // index of the entry, -1 unbound
    void SetItemData(int index, int32_t data);
    int32_t GetItemData(int index); // -1 for no such entry
    int GetCurSel();                // -1 for no selection
    void SetCurSel(int index);
    void EnableWindow(bool enable);
    void ShowWindow(bool show);

  private:
    CDialogHost *host_ = nullptr;
};

class CProgressCtrl {
  public:
    void Bind(CDialogHost *host) { host_ = host; }
    void SetRange(int low, int high);
    void SetPos(int pos);
    void ShowWindow(bool show);

  private:
    CDialogHost *host_ = nullptr;
};
