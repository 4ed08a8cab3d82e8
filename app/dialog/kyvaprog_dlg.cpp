// The update dialog's start-up state and its end: command line, image,
// trace streams.
#include "app/dialog/kyvaprog_dlg.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

CKYVAprogDlg::CKYVAprogDlg(const DlgStartUp &startUp)
    : m_strCmdLine(startUp.cmdLine), m_pCommTrace(startUp.commTrace), m_pTrace(startUp.trace),
      m_module(startUp.module), m_strTitle(startUp.title), m_nVendorId(startUp.vendorId),
      m_portScan(startUp.portScan), m_bHostStarts(startUp.hostStarts),
      m_listAttached(startUp.listAttached) {
    LoadImageResource();
    m_nCmdPort = startUp.named ? TakeNamed(*startUp.named) : ScanCommandLine(m_strCmdLine);
    m_nNamedPaths = m_devicePaths.size();
    m_bNamedRunPending = AutomaticMode();
    Trace("command line (%zu): %s -> port %d\n", m_strCmdLine.size(), m_strCmdLine.c_str(),
          m_nCmdPort);
}

CKYVAprogDlg::~CKYVAprogDlg() {
    m_comm.Stop(COMM_EXIT_SILENT);
    // A worker that outlived the stop may still write to its trace stream,
    // so that stream stays open then. The two streams may be one.
    bool workerGone = !m_comm.IsRunning();
    if (m_pCommTrace && m_pCommTrace != m_pTrace && workerGone)
        fclose(m_pCommTrace);
    m_pCommTrace = nullptr;
    if (m_pTrace && workerGone)
        fclose(m_pTrace);
    m_pTrace = nullptr;
}

void CDlgOwnerRelay::SetTarget(PlatOwner *target) {
    std::lock_guard<PlatMutex> lock(m_mutex);
    m_pTarget = target;
}

// Forwarded under the lock, so that once SetTarget has taken the target
// away no post can still be on its way to it.
bool CDlgOwnerRelay::PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) {
    std::lock_guard<PlatMutex> lock(m_mutex);
    return m_pTarget && m_pTarget->PostNotify(id, wparam, lparam);
}

void CKYVAprogDlg::SetHost(CDialogHost *host) {
    m_owner.SetTarget(host ? host->Owner() : nullptr);
    m_pHost = host;
    m_cbInterface.Bind(host);
    m_progress.Bind(host);
}

namespace {

// "COMn" or "COMnn" with n from 1: the port number.
int32_t ComPortNumber(const char *after, size_t left) {
    if (left < 1 || after[0] < '1' || after[0] > '9')
        return -1;
    int32_t port = after[0] - '0';
    if (left > 1 && after[1] >= '0' && after[1] <= '9')
        port = port * 10 + (after[1] - '0');
    return port;
}

int32_t HidCable(const char *, size_t) {
    return 0;
}

// The names the scan looks for anywhere after the program path, and the
// port code each gives; the last one found wins.
const struct {
    const char *name;
    bool lastOnly;                                   // only as the line's last characters
    int32_t (*code)(const char *after, size_t left); // -1: no match
} kInterfaceNames[] = {
    {"COM", false, ComPortNumber},
    {"HID", true, HidCable},
};

} // namespace

int32_t CKYVAprogDlg::ScanCommandLine(const std::string &cmdLine) {
    const char *s = cmdLine.data();
    const size_t length = cmdLine.size();
    int32_t port = -1;
    int tokens = 0; // tokens that a space has ended
    bool inToken = false;
    for (size_t i = 0; i < length; i++) {
        if (s[i] == ' ') {
            if (inToken)
                tokens++;
            inToken = false;
            continue;
        }
        inToken = true;
        if (tokens == 0)
            continue; // the program path
        const size_t left = length - i;
        for (const auto &name : kInterfaceNames) {
            const size_t size = strlen(name.name);
            if (left < size || (name.lastOnly && left != size) ||
                memcmp(s + i, name.name, size) != 0)
                continue;
            const int32_t code = name.code(s + i + size, left - size);
            if (code >= 0)
                port = code;
        }
    }
    return port;
}

int32_t CKYVAprogDlg::TakeNamed(const NamedInterface &named) {
    switch (named.kind) {
    case NamedInterface::Kind::ComPort:
        return named.comNumber;
    case NamedInterface::Kind::DevicePath:
        m_devicePaths.push_back(named.devicePath);
        return PATH_ITEM_BASE + int32_t(m_devicePaths.size()) - 1;
    case NamedInterface::Kind::HidCable:
        m_strHidNode = named.hidNode;
        m_strHidSerial = named.hidSerial;
        return 0;
    case NamedInterface::Kind::None:
        break;
    }
    return -1;
}

void CKYVAprogDlg::LoadImageResource() {
    m_hImageRes = kyva_find_resource(m_module, KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT);
    if (m_hImageRes) {
        m_nImageSize = m_hImageRes->size;
        m_hImageData = m_hImageRes;
        m_pImage = m_hImageData->data;
    } else {
        m_nImageSize = 0;
        m_hImageData = nullptr;
        m_pImage = nullptr;
    }
    Trace("image resource %s, %u bytes\n", m_pImage ? "found" : "missing", m_nImageSize);
}

std::string CKYVAprogDlg::SerialPath(int32_t port) const {
    if (port == 0)
        return "";
    if (port >= PATH_ITEM_BASE && size_t(port - PATH_ITEM_BASE) < m_devicePaths.size())
        return m_devicePaths[port - PATH_ITEM_BASE];
    return "COM" + std::to_string(port);
}

void CKYVAprogDlg::Trace(const char *format, ...) {
    if (!m_pTrace)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(m_pTrace, format, args);
    va_end(args);
}
