// The terminal front end: shows the dialog as lines on a terminal (or JSON
// lines with --json) and runs its loop on the calling thread. The worker's
// notifications arrive in a PlatQueue that the loop drains; Ctrl-C and
// SIGTERM press Abort while a run lasts, Close otherwise.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/console_events.h"
#include "app/dialog_host.h"
#include "platform/platform.h"

class CKYVAprogDlg;

class ConsoleHost : public CDialogHost, public PlatOwner {
  public:
    enum class Style { Lines, ProgressBar, Json };

    ConsoleHost(FILE *out, Style style);
    // Frees the records of notifications that no one took.
    ~ConsoleHost() override;

    // Before any thread starts: takes over SIGINT and SIGTERM.
    bool Open();
    // Shows the dialog until it ends; IDOK or IDCANCEL.
    int Run(CKYVAprogDlg &dlg);
    // A line of advice after the run (JSON: a "hint" object).
    void ShowHint(const std::string &text);
    // The outcome and exit status (JSON only: an "outcome" object).
    void ShowOutcome(int outcome);

    // CDialogHost
    Element GetElement(const char *id) override;
    bool SetElementInnerText(Element element, const std::string &text) override;
    void SetIcons() override {}
    void EndDialog(int result) override;
    PlatOwner *Owner() override { return this; }
    void ComboInitStorage(int, int) override {}
    int ComboAddString(const std::string &text) override;
    void ComboSetItemData(int index, int32_t data) override;
    int32_t ComboGetItemData(int index) override;
    int ComboGetCurSel() override { return comboSel_; }
    void ComboSetCurSel(int index) override;
    void ComboEnable(bool) override {}
    void ComboShow(bool) override {}
    void ProgressSetRange(int low, int high) override;
    void ProgressSetPos(int pos) override { progressPos_ = pos; }
    void ProgressShow(bool show) override { progressShown_ = show; }

    // PlatOwner: any thread.
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override;

  private:
    struct PageElement {
        const char *id;
        std::string text;
    };
    // Writes what changed since the last call.
    void Flush();
    void ClearBar();
    void DrawBar();
    bool Running() const;

    FILE *out_;
    Style style_;
    ConsoleEvents events_;
    PlatQueue queue_;
    PageElement elements_[6];
    std::vector<std::pair<std::string, int32_t>> combo_;
    int comboSel_ = -1;
    int progressLow_ = 0;
    int progressHigh_ = 100;
    int progressPos_ = 0;
    bool progressShown_ = false;
    bool ended_ = false;
    int result_ = IDCANCEL;

    // What has been written.
    std::string shownTitle_;
    std::string shownLines_[3];
    int shownProgress_ = 0;
    int shownRunning_ = 0;
    bool barDrawn_ = false;
};
