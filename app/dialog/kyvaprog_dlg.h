// The update dialog: the window's logic (version title, three status lines,
// progress figure, run state, interface list) and the update sequence that
// drives the communication controller.
//
// The dialog never touches a toolkit. A host (the terminal front end or the
// desktop window) shows it through CDialogHost and calls it, all on one
// thread, in this order:
//   SetHost(host); OnInitDialog();
//   OnDocumentComplete() each time the page has loaded;
//   OnButtonUpdate() / OnButtonClose() on clicks of "ButtonUpdate" /
//   "ButtonClose"; OnDevCommNotify(wparam, lparam) for each
//   WM_DEVCOMM_NOTIFY message posted to host->Owner();
// until the dialog calls host->EndDialog(IDOK or IDCANCEL). Outcome() then
// tells how the last run ended (the program's exit status).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog/dialog_controls.h"
#include "app/dialog/dialog_host.h"
#include "app/dialog/interface_list.h"
#include "app/dialog/named_interface.h"
#include "app/dialog/outcome.h"
#include "app/image/resources.h"
#include "kyva_build_config.h"
#include "worker/device_comm.h"

enum : uint32_t {
    DLG_IDLE_LIMIT_MS = 3000,
    DLG_FINAL_IDLE_LIMIT_MS = 30000,
    DLG_PROGRESS_MAX = 1000,
};

// What the dialog is constructed with: the command line and the settings
// that the program's options give.
struct DlgStartUp {
    // The whole command line, program path first, words joined by single
    // spaces.
    std::string cmdLine;
    // The interface that the program's parse of its words found (kind None:
    // none is named). Unset: the dialog scans cmdLine for it, as for a
    // command line given only as text.
    std::optional<NamedInterface> named;
    // Automatic mode without the start at the first page load: the host
    // starts the run itself (OpenInterface, StartTransfer).
    bool hostStarts = false;
    int32_t vendorId = KYVA_DEFAULT_USB_VID;
    // Where the image resource is looked up.
    const kyva_module *module = kyva_own_module();
    // The title over the status lines; empty: the built-in image's version.
    std::string title;
    // Trace streams, may be null or the same stream; the dialog closes them.
    FILE *commTrace = nullptr;
    FILE *trace = nullptr;
    // The serial-port scan of the interface list.
    PortScanFn portScan = dev_scan_serial_ports;
    // What is attached, for the list's default and its adapters' names;
    // unset: nothing is known to be attached.
    AttachedFn listAttached;
};

// The owner the worker posts its notifications to: the host's, for as long
// as that host shows the dialog. The dialog outlives its worker, the host
// need not (Close ends the window without waiting for the worker), so a
// notification after the host has gone is refused, never posted to it.
class CDlgOwnerRelay : public PlatOwner {
  public:
    // Owner's thread; null refuses every later notification.
    void SetTarget(PlatOwner *target);
    // Any thread.
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override;

  private:
    PlatMutex m_mutex;
    PlatOwner *m_pTarget = nullptr;
};

class CKYVAprogDlg {
  public:
    explicit CKYVAprogDlg(const DlgStartUp &startUp);
    ~CKYVAprogDlg();
    CKYVAprogDlg(const CKYVAprogDlg &) = delete;
    CKYVAprogDlg &operator=(const CKYVAprogDlg &) = delete;

    // The host that shows the dialog; set before OnInitDialog.
    void SetHost(CDialogHost *host);

    // The command-line scan: -1 none, 0 the USB HID cable, n >= 1 COMn.
    static int32_t ScanCommandLine(const std::string &cmdLine);
    static std::string OpenResultText(int32_t code);
    static std::string TransferResultText(int32_t code);
    // The line that follows TransferResultText: what happened, as far as
    // the run tells, and what the user can do.
    std::string TransferFailureHint(int32_t code);
    // More refused frames sent again in one run than this and the line is
    // called unreliable: the check misses some errors, so a line that has
    // to resend often may also have let a corrupted chunk through.
    static constexpr int32_t UNRELIABLE_LINE_RESENDS = 3;

    bool OnInitDialog();
    void OnDocumentComplete();
    // An interface may have appeared or gone: the list is read again (once
    // the run has ended, when one runs), keeping the user's choice while
    // it is there.
    void OnDeviceChange();
    int OnButtonUpdate();
    int OnButtonClose();
    // OnButtonUpdate's start in two steps, for a host that opens several
    // interfaces before it updates any. OpenInterface starts a run and its
    // worker, which opens the interface: true when it opened; otherwise the
    // run ends by its exit report as usual. StartTransfer then sends the
    // first requests of the opened run.
    bool OpenInterface();
    void StartTransfer();
    void OnDevCommNotify(uint32_t type, void *record);

    bool SetElementText(CDialogHost::Element element, const std::string &text);
    bool ShowStatus(const std::string &text);
    bool SetProgress(int32_t value);
    bool SetRunState(int32_t state);
    bool SendNextChunk();

    // Read-only views for the front ends, which learn the run's state here
    // and never from the texts shown.
    // An interface was named on the command line.
    bool AutomaticMode() const { return m_nCmdPort >= 0; }
    // The text of the last ShowStatus, as given.
    const std::string &Status() const { return m_strStatus; }
    // From a run's start until its exit report has been handled.
    bool Running() const { return m_bRunning; }
    // Image bytes the device has answered for in the current or last run.
    uint32_t BytesConfirmed() const { return m_nConfirmed; }
    // Image bytes handed to the device: those confirmed and the chunk on
    // the wire awaiting its answer. The worker sends each request after the
    // answer to the one before, so of those awaiting answers only the
    // oldest is out; the chunk queued behind it is not counted.
    uint32_t BytesSent() const {
        return !m_awaited.empty() && m_awaited.front() > m_nConfirmed ? m_awaited.front()
                                                                      : m_nConfirmed;
    }
    uint32_t BytesTotal() const { return m_nImageSize; }
    // Refused frames the current or last run sent again.
    int32_t Resends() const { return m_comm.Resends.load(); }
    // After a run that completed over a line that needed many resends,
    // the warning to show with its outcome; empty otherwise.
    const std::string &LineWarning() const { return m_strLineWarning; }
    // Outcome of the last run; OUTCOME_OTHER before any and while one runs.
    DlgOutcome Outcome() const { return m_nOutcome; }
    // The device layer's result of the last run's transfer (DEV_POLL_...),
    // which tells whether a failed run may pass when tried again.
    int32_t TransferResult() const { return m_nResponse; }
    // The permission advice spelt out for the terminal when the last run's
    // interface could not be opened for want of it; empty otherwise.
    const std::string &OpenFailureHint() const { return m_strOpenHint; }
    // The interface of the current or last run as the command line names
    // it: "COM1", "HID", "HID=SERIAL", "HID:NODE" or the serial device's path.
    const std::string &RunInterface() const { return m_strRunInterface; }
    // How the last run ended, apart from its outcome: the result's own text
    // ("Retransmission was aborted - error!", the open text...) and what
    // follows it (why, and what to do), each with its lines ended by "\r\n";
    // both empty for a complete run and while one runs.
    const std::string &EndText() const { return m_strEndText; }
    const std::string &EndHint() const { return m_strEndHint; }
    // After a run that did not complete: what the device's answers showed
    // of its state, and what to do; empty otherwise.
    const std::string &DeviceState() const { return m_strDeviceState; }

  private:
    // The port code of the interface named (as ScanCommandLine gives it, or
    // PATH_ITEM_BASE + k for the k-th device path), keeping what opening it
    // needs besides.
    int32_t TakeNamed(const NamedInterface &named);
    // Path of the serial device for a port code (COMn as "COMn"); empty for
    // the HID cable or an unknown code.
    std::string SerialPath(int32_t port) const;
    void LoadImageResource();
    // Notes a posted request (posted nonzero) as awaiting its answer.
    void Await(int posted, uint32_t bytes);
    void TakeAnswer();
    void EndRun(const WndExit &exit);
    void FillInterfaceList(bool initial);
    int NamedListEntry(std::vector<InterfaceEntry> *list) const;
    std::string DeviceStateText(DlgOutcome outcome) const;
    bool QueueOwnExitReport();
    void RefuseRun(const std::string &text, const std::string &hint = "");
    void ShowEnd(const std::string &text, const std::string &hint);
    // The reason and advice under the open text.
    std::string OpenFailureLines();
    std::string TransferSystemLine(int32_t code);
    std::string TransferCauseLine(int32_t code);
    // The device the worker of the current or last run opened, or tried to.
    std::string RunDevicePath();
    void Trace(const char *format, ...) __attribute__((format(gnu_printf, 2, 3)));

    CDialogHost::Element m_pVersionElem = nullptr;
    CDialogHost::Element m_pStL1 = nullptr;
    CDialogHost::Element m_pStL2 = nullptr;
    CDialogHost::Element m_pStL3 = nullptr;
    CDialogHost::Element m_pButtonUpdate = nullptr;
    CDialogHost::Element m_pButtonClose = nullptr;
    std::string m_strCmdLine;
    FILE *m_pCommTrace = nullptr;
    FILE *m_pTrace = nullptr;
    bool m_bFirstLoad = true;
    int32_t m_nCmdPort = -1;
    const kyva_resource *m_hImageRes = nullptr;
    uint32_t m_nImageSize = 0;
    const kyva_resource *m_hImageData = nullptr;
    const uint8_t *m_pImage = nullptr;
    uint32_t m_nSent = 0;
    // The requests awaiting their answers, oldest first, each with the
    // image bytes its answer confirms (0 for those that carry none).
    std::deque<uint32_t> m_awaited;
    uint32_t m_nConfirmed = 0;
    // Answers the current run has had: its good exchanges.
    uint32_t m_nAnswered = 0;
    bool m_bFinalPending = false;
    const int m_hIcon = IDR_MAINFRAME; // the host owns the pictures
    CDlgOwnerRelay m_owner;            // before m_comm: outlives its worker
    CDeviceComm m_comm;
    CComboBox m_cbInterface;
    CProgressCtrl m_progress;

    // Linux additions: the host, the settings the command line gives, the
    // paths behind the list's non-UART entries, the run's own state (a run
    // lasts from its start until its exit report has been handled, whatever
    // the worker thread does meanwhile) and the last outcome.
    const kyva_module *m_module;
    std::string m_strTitle;
    CDialogHost *m_pHost = nullptr;
    int32_t m_nVendorId;
    PortScanFn m_portScan;
    std::vector<std::string> m_devicePaths;
    std::string m_strHidNode;
    std::string m_strHidSerial;
    bool m_bHostStarts;
    AttachedFn m_listAttached;
    // The window's line under the list, where the page has one: during a
    // transfer that the device must stay connected, after it DeviceState().
    CDialogHost::Element m_pNotice = nullptr;
    std::vector<InterfaceEntry> m_interfaces;
    size_t m_nNamedPaths = 0;     // m_devicePaths' entries from the command line
    std::string m_strDefaultPath; // the entry selected for the user
    bool m_bListStale = false;    // a device change came during a run
    // The interface named on the command line is run once; after that
    // Update runs what the list shows.
    bool m_bNamedRunPending = false;
    std::string m_strDeviceState;
    std::string m_strStatus;
    bool m_bRunning = false;
    bool m_bUserAborted = false;
    bool m_bRunHid = false;
    DlgOutcome m_nOutcome = OUTCOME_OTHER;
    int32_t m_nResponse = DEV_POLL_STARTED;
    std::string m_strOpenHint;
    std::string m_strLineWarning;
    std::string m_strRunInterface;
    std::string m_strEndText;
    std::string m_strEndHint;
};
