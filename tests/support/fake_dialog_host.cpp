/*
 * Stands in for the dialog's window and records in plain fields what the dialog does, so that a
 * test can read it back. The constructor fills the page's elements, GetElement hands out pointers
 * into that map, and SetElementInnerText writes through them. The free functions supply
 * serial-port scans, a named device and the opening steps.
 */
#include "tests/support/fake_dialog_host.h"

#include <cstdlib>

FakeDialogHost::FakeDialogHost(std::set<std::string> missing) {
    for (const char *id : {"KYVAversion", "StL1", "StL2", "StL3", "ButtonUpdate", "ButtonClose"}) {
        if (!missing.count(id))
            elements[id].id = id;
    }
}

// The pointer leads into the map, where it stays valid while other elements are added.
CDialogHost::Element FakeDialogHost::GetElement(const char *id) {
    auto found = elements.find(id);
    return found == elements.end() ? nullptr : &found->second;
}

// The element must come from GetElement and not be null, as it is written without a check.
bool FakeDialogHost::SetElementInnerText(Element element, const std::string &text) {
    auto *page = static_cast<PageElement *>(element);
    page->text = text;
    page->writes++;
    return true;
}

int FakeDialogHost::ComboAddString(const std::string &text) {
    combo.emplace_back(text, 0);
    return int(combo.size()) - 1;
}

// An index outside the list throws here, while ComboGetItemData answers it with -1.
void FakeDialogHost::ComboSetItemData(int index, int32_t data) {
    combo.at(index).second = data;
}

int32_t FakeDialogHost::ComboGetItemData(int index) {
    return index >= 0 && size_t(index) < combo.size() ? combo[index].second : -1;
}

// Each lparam left in the list must be zero or come from malloc; whoever takes a record must also
// remove its entry, or it is freed twice.
FakeDialogHost::~FakeDialogHost() {
    for (const plat_message &message : notifications)
        free(reinterpret_cast<void *>(message.lparam));
}

// A refused post stores nothing, so the record behind lparam stays with the caller.
bool FakeDialogHost::PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) {
    if (!acceptPosts)
        return false;
    notifications.push_back({id, wparam, lparam});
    return true;
}

int NoSerialPorts(dev_serial_entry *, int) {
    return 0;
}

// The list lives as long as the process, so ports set by one test remain for the next.
std::vector<dev_serial_entry> &FakePorts() {
    static std::vector<dev_serial_entry> ports;
    return ports;
}

int FakePortScan(dev_serial_entry *entries, int max) {
    int count = 0;
    for (const dev_serial_entry &entry : FakePorts()) {
        // Ports beyond max are dropped: three ports with max 2 give 2.
        if (count < max)
            entries[count++] = entry;
    }
    return count;
}

NamedInterface NamedDevicePath(const std::string &path) {
    NamedInterface named;
    named.kind = NamedInterface::Kind::DevicePath;
    named.word = path;
    named.devicePath = path;
    return named;
}

void OpenDialog(CKYVAprogDlg &dlg, CDialogHost *host) {
    dlg.SetHost(host);
    dlg.OnInitDialog();
    dlg.OnDocumentComplete();
}
