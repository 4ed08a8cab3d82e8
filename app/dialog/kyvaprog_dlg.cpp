// The update dialog's start-up state and its end: command line, image,
// trace streams.
#include "app/dialog/kyvaprog_dlg.h"

#include <cstdarg>
#include <mutex>

CKYVAprogDlg::CKYVAprogDlg(const DlgStartUp &startUp)
    : m_strCmdLine(startUp.cmdLine), m_pCommTrace(startUp.commTrace), m_pTrace(startUp.trace),
      m_module(startUp.module), m_nVendorId(startUp.vendorId), m_portScan(startUp.portScan) {
    LoadImageResource();
    m_nCmdPort = ScanCommandLine(m_strCmdLine);
    if (!startUp.devicePath.empty()) {
        m_nCmdPort = PATH_ITEM_BASE + int32_t(m_devicePaths.size());
        m_devicePaths.push_back(startUp.devicePath);
    }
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
        if (left >= 4) {
            if (s[i] == 'C' && s[i + 1] == 'O' && s[i + 2] == 'M' && s[i + 3] >= '1' &&
                s[i + 3] <= '9') {
                port = s[i + 3] - '0';
                if (left > 4 && s[i + 4] >= '0' && s[i + 4] <= '9')
                    port = port * 10 + (s[i + 4] - '0');
            }
        } else if (left == 3 && s[i] == 'H' && s[i + 1] == 'I' && s[i + 2] == 'D') {
            port = 0;
        }
    }
    return port;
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
