// What the update dialog needs of the program that shows it: the page's
// elements, the two native controls, the window, and the owner queue on
// which the worker's notifications reach the dialog's thread.
//
// The terminal front end and the desktop window each implement it. All
// calls come from the user-interface thread. Texts are UTF-8; a host shows
// them as plain text (never as markup) and replaces bytes that are not
// valid UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Windows' own headers define both, with the same values.
#ifndef IDOK
enum { IDOK = 1, IDCANCEL = 2 };
#endif

class CDialogHost {
  public:
    using Element = void *; // an element reference; null is none

    virtual ~CDialogHost() = default;

    // Page. Valid from the first load notification on.
    virtual Element GetElement(const char *id) = 0;
    virtual bool SetElementInnerText(Element element, const std::string &text) = 0;

    // Window.
    virtual void SetIcons() = 0;
    // Ends the dialog's run with IDOK or IDCANCEL.
    virtual void EndDialog(int result) = 0;
    // Queue on which WM_DEVCOMM_NOTIFY reaches the dialog's OnDevCommNotify.
    virtual PlatOwner *Owner() = 0;

    // Combo box: unsorted, a 32-bit item data per entry. A host without an
    // interface list (the terminal, a bench's device: they run only the
    // interface named) keeps these bodies, which hold no entry and no
    // selection.
    virtual void ComboInitStorage(int, int) {}
    virtual void ComboResetContent() {} // removes every entry and the selection
    virtual int ComboAddString(const std::string &) { return -1; } // index of the entry
    virtual void ComboSetItemData(int, int32_t) {}
    virtual int32_t ComboGetItemData(int) { return -1; } // -1 for no such entry
    virtual int ComboGetCurSel() { return -1; }          // -1 for no selection
    virtual void ComboSetCurSel(int) {}
    virtual void ComboEnable(bool) {}
    virtual void ComboShow(bool) {}

    // Progress bar.
    virtual void ProgressSetRange(int low, int high) = 0;
    virtual void ProgressSetPos(int pos) = 0;
    virtual void ProgressShow(bool show) = 0;
};
