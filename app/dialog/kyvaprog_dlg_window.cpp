// The update dialog's window: interface list, page elements, status lines,
// progress bar and run state.
#include "app/dialog/kyvaprog_dlg.h"

#include <algorithm>

#include "app/attached/attached.h"

namespace {
const char kVersionTitle[] = "VARNOMETER KYVA Version 3.08";
const char kPrompt[] = "Connect KYVA to Serial RS232 or USB Device Cable\r\n"
                       "connected to PC and select serial interface below\r\n"
                       "and press 'Update' when ready !";
const char kKeepConnected[] = "Keep the device connected and powered until the update has ended.";
enum { LIST_TEXT_BYTES = 48 };
} // namespace

bool CKYVAprogDlg::OnInitDialog() {
    if (m_pHost)
        m_pHost->SetIcons();
    FillInterfaceList(true);
    return true;
}

// While a run is on, a plugged or unplugged device is only noted in m_bListStale, so the entries
// and the selection stay as they were when the run began.
void CKYVAprogDlg::OnDeviceChange() {
    if (m_bRunning)
        m_bListStale = true;
    else
        FillInterfaceList(false);
}

// The list's entry for the interface named on the command line, added
// when the scan did not find it, so that the list shows what runs; -1
// when none is named.
int CKYVAprogDlg::NamedListEntry(std::vector<InterfaceEntry> *list) const {
    if (!AutomaticMode())
        return -1;
    const std::string path = SerialPath(m_nCmdPort);
    for (size_t i = 0; i < list->size(); i++) {
        const InterfaceEntry &entry = (*list)[i];
        // Port 0 stands for the USB cable and is matched by item data alone, since its path is
        // empty. A serial port matches by number or by path, so a device the scan found under
        // another item data is not listed twice.
        if (m_nCmdPort == 0 ? entry.itemData == ITEM_HID_CABLE
                            : entry.itemData == m_nCmdPort || entry.path == path)
            return int(i);
    }
    // Numbers from PATH_ITEM_BASE up stand for device paths, not COM numbers, so the label is
    // built from the path with 0 as the number.
    const bool named = m_nCmdPort >= PATH_ITEM_BASE;
    list->push_back({SerialPortLabel(named ? 0 : m_nCmdPort, path, ""), m_nCmdPort, path});
    return int(list->size()) - 1;
}

// Entries are known by their paths (the cable's is empty): the item data
// of a path entry changes when the entries before it change.
void CKYVAprogDlg::FillInterfaceList(bool initial) {
    const int selection = m_cbInterface.GetCurSel();
    // A selection counts as the user's choice only when it differs from the last default. With the
    // default A still selected, a rescan whose default is B moves to B; had the user picked C, C
    // would stay selected.
    const bool chosen = !initial && selection >= 0 && size_t(selection) < m_interfaces.size() &&
                        m_interfaces[selection].path != m_strDefaultPath;
    const std::string chosenPath = chosen ? m_interfaces[selection].path : "";
    // Keeps the first m_nNamedPaths paths and drops the rest, so paths from an earlier scan do not
    // pile up.
    m_devicePaths.resize(m_nNamedPaths);
    std::vector<InterfaceEntry> list = BuildInterfaceList(m_portScan, &m_devicePaths);
    if (m_listAttached)
        DescribeInterfaces(m_listAttached(), &list);
    const int named = NamedListEntry(&list);
    int select = named >= 0 ? named : DefaultInterface(list);
    // The list must hold at least one entry here, as the index is used unchecked.
    m_strDefaultPath = list[select].path;
    // The user's choice wins over both the named and the default entry; if its device has gone,
    // the loop finds nothing and the default stands.
    for (size_t i = 0; chosen && i < list.size(); i++) {
        if (list[i].path == chosenPath)
            select = int(i);
    }
    // The sizes are compared first because std::equal reads as many entries from m_interfaces as
    // the new list has. Paths are not compared: m_interfaces is replaced in any case, and the
    // control holds only labels and item data.
    const bool same = !initial && list.size() == m_interfaces.size() &&
                      std::equal(list.begin(), list.end(), m_interfaces.begin(),
                                 [](const InterfaceEntry &a, const InterfaceEntry &b) {
                                     return a.label == b.label && a.itemData == b.itemData;
                                 });
    m_interfaces = list;
    if (!same) {
        if (!initial)
            m_cbInterface.ResetContent();
        m_cbInterface.InitStorage(int(m_interfaces.size()), LIST_TEXT_BYTES);
        for (const InterfaceEntry &entry : m_interfaces) {
            int index = m_cbInterface.AddString(entry.label);
            m_cbInterface.SetItemData(index, entry.itemData);
        }
    }
    // Refilling the control loses its selection, so it is set again even when the index is
    // unchanged.
    if (!same || select != selection)
        m_cbInterface.SetCurSel(select);
}

// May run again when the page reloads: the elements are looked up each time, but the title, the
// idle state and the automatic start belong to the first load only.
void CKYVAprogDlg::OnDocumentComplete() {
    struct Binding {
        const char *id;
        CDialogHost::Element *field;
    } const bindings[] = {
        {"KYVAversion", &m_pVersionElem},
        {"StL1", &m_pStL1},
        {"StL2", &m_pStL2},
        {"StL3", &m_pStL3},
        {"ButtonUpdate", &m_pButtonUpdate},
        {"ButtonClose", &m_pButtonClose},
        {"Notice", &m_pNotice},
    };
    for (const Binding &binding : bindings) {
        CDialogHost::Element element = m_pHost ? m_pHost->GetElement(binding.id) : nullptr;
        if (element)
            *binding.field = element;
    }
    if (!m_bFirstLoad)
        return;
    SetElementText(m_pVersionElem, m_strTitle.empty() ? kVersionTitle : m_strTitle);
    SetProgress(-1);
    SetRunState(-1);
    // Cleared before the automatic start, so a page load that arrives during OnButtonUpdate cannot
    // start a second run.
    m_bFirstLoad = false;
    if (AutomaticMode() && !m_bHostStarts)
        OnButtonUpdate();
}

bool CKYVAprogDlg::SetElementText(CDialogHost::Element element, const std::string &text) {
    if (!element || !m_pHost)
        return false;
    return m_pHost->SetElementInnerText(element, text);
}

// Splits the text at '\n' over the three status lines and drops each '\r': "A\r\nB" gives "A", "B"
// and an empty third line, which clears what stood there. Text after a third '\n' is not shown,
// though m_strStatus keeps it all.
bool CKYVAprogDlg::ShowStatus(const std::string &text) {
    m_strStatus = text;
    std::string lines[3];
    size_t pos = 0;
    for (std::string &line : lines) {
        while (pos < text.size()) {
            char c = text[pos++];
            if (c == '\n')
                break;
            if (c != '\r')
                line += c;
        }
    }
    SetElementText(m_pStL1, lines[0]);
    SetElementText(m_pStL2, lines[1]);
    SetElementText(m_pStL3, lines[2]);
    return true;
}

// A negative value sets the range and returns the bar to 0; values at or above DLG_PROGRESS_MAX
// are held at the maximum.
bool CKYVAprogDlg::SetProgress(int32_t value) {
    int pos = 0;
    if (value < 0)
        m_progress.SetRange(0, DLG_PROGRESS_MAX);
    else if (value >= int32_t(DLG_PROGRESS_MAX))
        pos = DLG_PROGRESS_MAX;
    else
        pos = value;
    m_progress.SetPos(pos);
    return true;
}

// Above 0 a run is on, and the progress bar takes the place of the interface list. 0 and below are
// both idle, but only a negative state brings back the prompt; 0 leaves the last status text
// readable.
bool CKYVAprogDlg::SetRunState(int32_t state) {
    const bool running = state > 0;
    SetElementText(m_pButtonUpdate, running ? "Abort" : "Update");
    m_cbInterface.EnableWindow(!running);
    m_cbInterface.ShowWindow(!running);
    m_progress.ShowWindow(running);
    SetElementText(m_pNotice, running ? kKeepConnected : m_strDeviceState);
    if (state < 0)
        ShowStatus(kPrompt);
    return true;
}
