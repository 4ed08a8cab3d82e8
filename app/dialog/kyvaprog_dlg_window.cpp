// The update dialog's window: interface list, page elements, status lines,
// progress bar and run state.
#include "app/dialog/kyvaprog_dlg.h"

namespace {
const char kVersionTitle[] = "VARNOMETER KYVA Version 3.08";
const char kPrompt[] = "Connect KYVA to Serial RS232 or USB Device Cable\r\n"
                       "connected to PC and select serial interface below\r\n"
                       "and press 'Update' when ready !";
enum { LIST_TEXT_BYTES = 48 };
} // namespace

bool CKYVAprogDlg::OnInitDialog() {
    if (m_pHost)
        m_pHost->SetIcons();
    m_interfaces = BuildInterfaceList(m_portScan, &m_devicePaths);
    m_cbInterface.InitStorage(int(m_interfaces.size()), LIST_TEXT_BYTES);
    for (const InterfaceEntry &entry : m_interfaces) {
        int index = m_cbInterface.AddString(entry.label);
        m_cbInterface.SetItemData(index, entry.itemData);
    }
    m_cbInterface.SetCurSel(0);
    return true;
}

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
    m_bFirstLoad = false;
    if (AutomaticMode() && !m_bHostStarts)
        OnButtonUpdate();
}

bool CKYVAprogDlg::SetElementText(CDialogHost::Element element, const std::string &text) {
    if (!element || !m_pHost)
        return false;
    return m_pHost->SetElementInnerText(element, text);
}

bool CKYVAprogDlg::ShowStatus(const std::string &text) {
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

bool CKYVAprogDlg::SetRunState(int32_t state) {
    const bool running = state > 0;
    SetElementText(m_pButtonUpdate, running ? "Abort" : "Update");
    m_cbInterface.EnableWindow(!running);
    m_cbInterface.ShowWindow(!running);
    m_progress.ShowWindow(running);
    if (state < 0)
        ShowStatus(kPrompt);
    return true;
}
