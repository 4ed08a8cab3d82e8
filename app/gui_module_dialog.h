// The program's side of the window module's tables: the update dialog as a
// kyva_gui_dialog that the module drives, and the module's kyva_gui_host
// as the CDialogHost, with its owner queue, that the dialog draws on.
//
// The figures beside the bar and the outcome lines are made here, by the
// terminal's own code, so that the module needs none of it.
#pragma once

#include <memory>
#include <string>

#include "app/console/run_figures.h"
#include "app/gui/gui_module_abi.h"

class CKYVAprogDlg;

class CGuiModuleDialog {
  public:
    // The dialog must outlive this object, and this object the module's
    // use of Table().
    explicit CGuiModuleDialog(CKYVAprogDlg &dlg);
    ~CGuiModuleDialog();
    CGuiModuleDialog(const CGuiModuleDialog &) = delete;
    CGuiModuleDialog &operator=(const CGuiModuleDialog &) = delete;

    const kyva_gui_dialog *Table() const { return &table_; }

  private:
    class CTableHost;
    static CGuiModuleDialog &Self(void *ctx) { return *static_cast<CGuiModuleDialog *>(ctx); }
    static kyva_gui_dialog MakeTable(CGuiModuleDialog *self);

    CKYVAprogDlg &dlg_;
    const kyva_gui_dialog table_;
    std::unique_ptr<CTableHost> host_; // while the module's window is there
    RunFigures figures_;
    std::string figuresText_; // what figures_text gave last
};
