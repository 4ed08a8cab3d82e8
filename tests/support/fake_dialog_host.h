// A CDialogHost that keeps what the dialog did to the page and the controls.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/dialog/dialog_host.h"
#include "app/dialog/kyvaprog_dlg.h"

class FakeDialogHost : public CDialogHost, public PlatOwner {
  public:
    struct PageElement {
        std::string id;
        std::string text;
        int writes = 0;
    };

    // The page holds every element of the real one except those in `missing`.
    explicit FakeDialogHost(std::set<std::string> missing = {});

    std::string Text(const std::string &id) const {
        auto found = elements.find(id);
        return found == elements.end() ? "" : found->second.text;
    }
    std::vector<std::string> Lines() const { return {Text("StL1"), Text("StL2"), Text("StL3")}; }

    Element GetElement(const char *id) override;
    bool SetElementInnerText(Element element, const std::string &text) override;
    void SetIcons() override { iconsSet++; }
    void EndDialog(int result) override { endResults.push_back(result); }
    PlatOwner *Owner() override { return this; }
    void ComboInitStorage(int items, int) override { comboReserved = items; }
    void ComboResetContent() override {
        combo.clear();
        comboSel = -1;
        comboResets++;
    }
    int ComboAddString(const std::string &text) override;
    void ComboSetItemData(int index, int32_t data) override;
    int32_t ComboGetItemData(int index) override;
    int ComboGetCurSel() override { return comboSel; }
    void ComboSetCurSel(int index) override { comboSel = index; }
    void ComboEnable(bool enable) override { comboEnabled = enable; }
    void ComboShow(bool show) override { comboShown = show; }
    void ProgressSetRange(int low, int high) override { range = {low, high}; }
    void ProgressSetPos(int pos) override { positions.push_back(pos); }
    void ProgressShow(bool show) override { progressShown = show; }
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override;

    ~FakeDialogHost() override; // frees the records of notifications not taken

    std::map<std::string, PageElement> elements;
    bool acceptPosts = true;
    std::vector<plat_message> notifications;
    int iconsSet = 0;
    std::vector<int> endResults;
    int comboReserved = 0;
    int comboResets = 0;
    std::vector<std::pair<std::string, int32_t>> combo;
    int comboSel = -1;
    bool comboEnabled = true;
    bool comboShown = true;
    std::pair<int, int> range = {0, 100};
    std::vector<int> positions;
    bool progressShown = true;
};

// A serial-port scan that finds none (DlgStartUp::portScan).
int NoSerialPorts(dev_serial_entry *entries, int max);
// One that finds what the test has put in FakePorts(), as ports come and go.
std::vector<dev_serial_entry> &FakePorts();
int FakePortScan(dev_serial_entry *entries, int max);

// The record that the program's parse makes of a serial device named by
// its path (DlgStartUp::named).
NamedInterface NamedDevicePath(const std::string &path);

// Opens the dialog as every host does: the host set, the dialog
// initialised, its page loaded.
void OpenDialog(CKYVAprogDlg &dlg, CDialogHost *host);
