// The update sequence: start and abort a run, hand the worker the image
// chunk by chunk, and turn the worker's notifications into the window's
// texts and the run's outcome.
#include "app/dialog/kyvaprog_dlg.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/attached/attached.h"
#include "app/dialog/permission_hint.h"
#include "app/machine/failure_cause.h"

namespace {

// ThreadResult of the dialog's own exit report: no worker value.
constexpr int32_t kOwnExitReport = -1;

// A status text from the worker, bounded by its buffer even when a record
// lacks its terminator.
std::string StatusText(const link_status &status) {
    return std::string(status.text, strnlen(status.text, sizeof status.text));
}

} // namespace

int CKYVAprogDlg::OnButtonUpdate() {
    // The dialog's own flag decides: a worker that has just ended still has
    // its exit report in the queue, and a press now is the Abort the user
    // saw, never the start of another update. Abort does not wait for the
    // worker: the window stays responsive while a driver takes its time,
    // and the worker's exit report ends the run.
    if (m_bRunning) {
        m_bUserAborted = true;
        m_comm.RequestStop(COMM_EXIT_ABORT);
        return 0;
    }
    if (OpenInterface())
        StartTransfer();
    return 0;
}

bool CKYVAprogDlg::OpenInterface() {
    if (m_bRunning)
        return false;
    const int selection = m_cbInterface.GetCurSel();
    const int32_t port = m_bNamedRunPending ? m_nCmdPort : m_cbInterface.GetItemData(selection);
    m_bNamedRunPending = false;

    dev_serial_settings serial = {};
    dev_hid_settings hid = {};
    int32_t useHid = 0;
    const void *settings = &serial;
    if (port != 0) {
        const std::string path = SerialPath(port);
        // Cut short, the path would name some other device.
        if (path.size() >= sizeof serial.path) {
            RefuseRun(OpenResultText(DEV_OPEN_FAILED),
                      path.substr(0, 40) + "...: path too long\r\n");
            return false;
        }
        memcpy(serial.path, path.data(), path.size());
        serial.baud = DEV_SERIAL_BAUD;
        serial.rts = 0;
    } else {
        hid.vendor_id = m_nVendorId;
        hid.product_id = DEV_HID_PRODUCT_ID;
        // The command line bounds both to their fields.
        snprintf(hid.node, sizeof hid.node, "%s", m_strHidNode.c_str());
        snprintf(hid.serial, sizeof hid.serial, "%s", m_strHidSerial.c_str());
        useHid = 1;
        settings = &hid;
    }
    m_nOutcome = OUTCOME_OTHER;
    m_bUserAborted = false;
    m_bRunHid = useHid != 0;
    m_strOpenHint.clear();
    m_strLineWarning.clear();
    m_strEndText.clear();
    m_strEndHint.clear();
    m_strDeviceState.clear();
    // The command line names a cable by one of the two, never both.
    m_strRunInterface = useHid ? CableWord(m_strHidSerial, m_strHidNode) : std::string(serial.path);
    m_nSent = 0;
    m_awaited.clear();
    m_nConfirmed = 0;
    m_nAnswered = 0;
    m_bFinalPending = true;
    // A run shows the same texts however quickly its worker ends: a start
    // that failed (mostly an open that failed before the worker was seen
    // ready) runs on until an exit report ends it, the worker's if it made
    // one, else the dialog's own queued behind it.
    const bool started = m_comm.Start(m_pHost ? &m_owner : nullptr, m_pCommTrace, useHid, settings);
    if (!started && !QueueOwnExitReport())
        return false;
    m_bRunning = true;
    SetRunState(1);
    SetProgress(0);
    ShowStatus("Starting communication - Please wait...\r\n");
    if (started)
        Trace("worker started: %s\n", useHid ? "HID" : serial.path);
    std::lock_guard<PlatMutex> lock(m_comm.Mutex);
    return started && m_comm.OpenResult == DEV_OPEN_OK;
}

void CKYVAprogDlg::StartTransfer() {
    if (!m_bRunning)
        return;
    Await(m_comm.PostBinseqLock(1, 0, DLG_IDLE_LIMIT_MS), 0);
    Await(m_comm.PostBinsegSign(), 0);
    Trace("update started, %u image bytes\n", m_nImageSize);
}

// Queued behind whatever the worker posted, so that its report, when there
// is one, is seen first and ends the run. When even this cannot be queued
// the run ends at once (false).
bool CKYVAprogDlg::QueueOwnExitReport() {
    auto *exit = static_cast<WndExit *>(calloc(1, sizeof(WndExit)));
    PlatOwner *owner = m_pHost ? m_pHost->Owner() : nullptr;
    if (exit) {
        exit->Open = DEV_OPEN_BAD_PARAMS;
        exit->ThreadResult = kOwnExitReport;
    }
    if (exit && owner &&
        owner->PostNotify(WM_DEVCOMM_NOTIFY, NOTIFY_EXIT, reinterpret_cast<uintptr_t>(exit)))
        return true;
    free(exit);
    RefuseRun(OpenResultText(DEV_OPEN_BAD_PARAMS));
    return false;
}

// Ends a run that never reached the worker, as an interface that failed.
void CKYVAprogDlg::RefuseRun(const std::string &text, const std::string &hint) {
    m_bRunning = false;
    ShowEnd(text, hint);
    m_strDeviceState = DeviceStateText(OUTCOME_OPEN_FAILED);
    SetRunState(0);
    m_nOutcome = OUTCOME_OPEN_FAILED;
    if (AutomaticMode() && m_pHost)
        m_pHost->EndDialog(IDCANCEL);
}

// Close ends the program at once: the run counts as aborted, the worker is
// told to stop (woken from a read or write it waits in), and the dialog's
// destruction waits for it (and the port) after the window has gone.
int CKYVAprogDlg::OnButtonClose() {
    if (m_bRunning) {
        m_bRunning = false;
        m_bUserAborted = true;
        m_nOutcome = OUTCOME_ABORTED;
        m_strDeviceState = DeviceStateText(OUTCOME_ABORTED);
        m_comm.RequestStop(COMM_EXIT_ABORT);
        ShowEnd("User aborted the communication!\r\n", "");
    }
    if (m_pHost)
        m_pHost->EndDialog(IDOK);
    return 0;
}

void CKYVAprogDlg::Await(int posted, uint32_t bytes) {
    if (posted)
        m_awaited.push_back(bytes);
}

// Answers come in the order of the requests, one notification each.
void CKYVAprogDlg::TakeAnswer() {
    m_nAnswered++;
    if (m_awaited.empty())
        return;
    if (m_awaited.front() != 0)
        m_nConfirmed = m_awaited.front();
    m_awaited.pop_front();
}

bool CKYVAprogDlg::SendNextChunk() {
    if (m_nSent >= m_nImageSize) {
        if (!m_bFinalPending)
            return false;
        m_bFinalPending = false;
        Await(m_comm.PostBinseqLock(0, 1, DLG_FINAL_IDLE_LIMIT_MS), 0);
        Trace("final unlock posted\n");
        return true;
    }
    uint16_t length = DEV_CHUNK_SIZE;
    uint8_t last = 0;
    if (uint64_t(m_nSent) + DEV_CHUNK_SIZE >= m_nImageSize) {
        last = 1;
        length = uint16_t(m_nImageSize - m_nSent);
    }
    Await(m_comm.PostBinseqParse(int32_t(m_nImageSize), int32_t(m_nSent + length), last,
                                 m_pImage + m_nSent, length),
          m_nSent + length);
    Trace("chunk at %u, %u bytes, end flag %u\n", m_nSent, length, last);
    m_nSent += length;
    return true;
}

void CKYVAprogDlg::OnDevCommNotify(uint32_t type, void *record) {
    if (!record)
        return;
    switch (type) {
    case NOTIFY_DATA: {
        const auto *data = static_cast<const WndData *>(record);
        const std::string text = "Status: " + StatusText(data->status);
        // 64-bit product: images above 4,294,967 bytes would overflow 32 bits.
        const uint64_t divisor = m_nImageSize ? m_nImageSize : 1;
        SetProgress(int32_t(uint64_t(m_nSent) * DLG_PROGRESS_MAX / divisor));
        ShowStatus(text);
        TakeAnswer();
        SendNextChunk();
        break;
    }
    case NOTIFY_SIGN: {
        const auto *sign = static_cast<const WndSign *>(record);
        const std::string text = "Status: " + StatusText(sign->status);
        SetProgress(0);
        ShowStatus(text);
        TakeAnswer();
        SendNextChunk();
        break;
    }
    case NOTIFY_ERROR:
        SetProgress(0);
        ShowStatus(StatusText(static_cast<const WndError *>(record)->status));
        break;
    case NOTIFY_NEXT:
        SetProgress(0);
        SendNextChunk();
        break;
    case NOTIFY_EXIT: {
        const WndExit exit = *static_cast<const WndExit *>(record);
        free(record);
        EndRun(exit);
        return;
    }
    default:
        return; // not a record of ours: left alone
    }
    free(record);
}

void CKYVAprogDlg::EndRun(const WndExit &exit) {
    // A report after the run's end (the dialog's own behind the worker's,
    // or one that follows a Close) has nothing left to end.
    if (!m_bRunning)
        return;
    m_bRunning = false;
    DlgOutcome outcome = OUTCOME_OTHER;
    if (exit.ExitStatus >= COMM_EXIT_COMPLETE) {
        outcome = OUTCOME_COMPLETE;
    } else if (exit.ExitStatus == COMM_EXIT_ABORT) {
        outcome = OUTCOME_ABORTED;
    } else if (exit.ExitStatus == COMM_EXIT_CLOSE) {
        if (exit.Open != DEV_OPEN_OK)
            outcome = OUTCOME_OPEN_FAILED;
        else if (exit.Response < DEV_POLL_FINISHED)
            outcome = OUTCOME_TRANSFER_FAILED;
        else if (exit.ThreadResult == THREAD_COMPLETED)
            // Every answer arrived, the last one to the final unlock: the
            // run reached its end.
            outcome = OUTCOME_COMPLETE;
    }
    // What the waiting for the worker produced after the user aborted (a
    // time-out, a closed line) is the abort; an update that did complete,
    // or a device that never opened, is reported as it was.
    if (m_bUserAborted && outcome != OUTCOME_COMPLETE && outcome != OUTCOME_OPEN_FAILED)
        outcome = OUTCOME_ABORTED;

    switch (outcome) {
    case OUTCOME_COMPLETE:
        ShowStatus("Application transfer complete!\r\n");
        SetProgress(0);
        if (Resends() > UNRELIABLE_LINE_RESENDS)
            m_strLineWarning = "the line is unreliable: " + std::to_string(Resends()) +
                               " refused frames had to be sent again, and a corrupted chunk can "
                               "pass the check; check the device before relying on it";
        break;
    case OUTCOME_ABORTED:
        ShowEnd("User aborted the communication!\r\n", "");
        SetProgress(0);
        break;
    case OUTCOME_OPEN_FAILED:
        ShowEnd(OpenResultText(exit.Open),
                exit.ThreadResult == kOwnExitReport ? "" : OpenFailureLines());
        break;
    case OUTCOME_TRANSFER_FAILED: {
        std::string text = TransferResultText(exit.Response);
        if (exit.Response == DEV_POLL_DEVICE_FAILED) {
            char line[80];
            snprintf(line, sizeof line, "Device returned functional error code: %d\r\n",
                     exit.DevFuncError);
            text += line;
        }
        ShowEnd(text, TransferSystemLine(exit.Response) + TransferCauseLine(exit.Response) +
                          TransferFailureHint(exit.Response));
        break;
    }
    default:
        break;
    }
    m_strDeviceState = DeviceStateText(outcome);
    SetRunState(0);
    m_nOutcome = outcome;
    m_nResponse = exit.Response;
    if (m_bListStale) {
        m_bListStale = false;
        FillInterfaceList(false);
    }
    if (AutomaticMode() && m_pHost)
        m_pHost->EndDialog(outcome == OUTCOME_COMPLETE ? IDOK : IDCANCEL);
}

// Only what the device's answers showed: the protocol has no answer that
// tells whether the device still holds its previous application.
std::string CKYVAprogDlg::DeviceStateText(DlgOutcome outcome) const {
    if (outcome == OUTCOME_COMPLETE)
        return "";
    if (outcome == OUTCOME_OPEN_FAILED)
        return "Nothing was sent to the device.";
    std::string state;
    if (m_nAnswered == 0)
        state = "The device answered nothing and confirmed none of the new application.";
    else if (m_nConfirmed == 0 && m_nImageSize > 0)
        state = "The device has confirmed none of the new application.";
    else if (m_nConfirmed < m_nImageSize)
        state = "The device has confirmed " + std::to_string(m_nConfirmed) + " of " +
                std::to_string(m_nImageSize) +
                " bytes of the new application, not its installation.";
    else
        state = "The device has confirmed the whole new application, but not the update's end.";
    return state + " Run the update again: it sends the whole application anew.";
}

void CKYVAprogDlg::ShowEnd(const std::string &text, const std::string &hint) {
    m_strEndText = text;
    m_strEndHint = hint;
    ShowStatus(text + hint);
}

// Why the device refused as the worker's open kept it, and what the user
// can do about it.
std::string CKYVAprogDlg::OpenFailureLines() {
    const std::string path = RunDevicePath();
    int32_t error = 0;
    int32_t systemError = 0;
    {
        std::lock_guard<PlatMutex> lock(m_comm.Mutex);
        error = m_comm.Port.OpenError;
        systemError = m_comm.Port.OpenSystemError;
    }
    OpenFailureText why = DescribeOpenFailure(m_bRunHid, path, error, m_nVendorId,
                                              DEV_HID_PRODUCT_ID, m_strHidSerial);
    // A cable looked for by its ids has no node whose cause could show.
    if (why.advice.empty() && !(m_bRunHid && path.empty()))
        why.advice = OpenFailureCause(error, path);
    // The system's own words too: what a Windows user searches for.
    const std::string system = SystemErrorText(systemError);
    if (!why.reason.empty() && !system.empty())
        why.reason += " - " + system;
    m_strOpenHint = why.hint;
    std::string text;
    if (!why.reason.empty())
        text += why.reason + "\r\n";
    if (!why.advice.empty())
        text += why.advice + "\r\n";
    return text;
}

// Where the system said why a read or write failed, its own words (what a
// Windows user searches for) as a line of their own; else nothing.
std::string CKYVAprogDlg::TransferSystemLine(int32_t code) {
    if (code != DEV_POLL_WRITE_FAILED && code != DEV_POLL_READ_FAILED)
        return "";
    int32_t systemError = 0;
    {
        std::lock_guard<PlatMutex> lock(m_comm.Mutex);
        systemError = m_comm.Port.IoSystemError;
    }
    const std::string system = SystemErrorText(systemError);
    return system.empty() ? "" : system + "\r\n";
}

// For a run that got no answer, what the machine shows of the cause (a
// program that has the port open too, ModemManager probing it) as a line
// of its own; else nothing.
std::string CKYVAprogDlg::TransferCauseLine(int32_t code) {
    if (code != DEV_POLL_RESEND_ABORT && code != DEV_POLL_TIMEOUT &&
        code != DEV_POLL_WRITE_TIMEOUT && code != DEV_POLL_SILENT)
        return "";
    const std::string path = RunDevicePath();
    const std::string cause = path.empty() ? "" : NoAnswerCause(path, m_nAnswered == 0);
    return cause.empty() ? "" : cause + "\r\n";
}

std::string CKYVAprogDlg::RunDevicePath() {
    std::lock_guard<PlatMutex> lock(m_comm.Mutex);
    return std::string(m_comm.Port.DevicePath,
                       strnlen(m_comm.Port.DevicePath, sizeof m_comm.Port.DevicePath));
}

std::string CKYVAprogDlg::OpenResultText(int32_t code) {
    // The HID open's results share the serial numbers and so their texts.
    switch (code) {
    case DEV_OPEN_IN_USE:
    case DEV_OPEN_FAILED:
        return "Could not open device interface - error!\r\n";
    case DEV_OPEN_BAD_PARAMS:
        return "Internal system device interface error!\r\n";
    case DEV_OPEN_GET_STATE:
    case DEV_OPEN_GET_TIMEOUTS:
    case DEV_OPEN_SET_TIMEOUTS:
    case DEV_OPEN_SET_STATE:
        return "Could not configure device interface - error!\r\n";
    default:
        return "Unknown system interface error!\r\n";
    }
}

std::string CKYVAprogDlg::TransferResultText(int32_t code) {
    switch (code) {
    case DEV_POLL_RESEND_ABORT:
        return "Retransmission was aborted - error!\r\n";
    case DEV_POLL_DEVICE_FAILED:
        return "Device can not perform requested function - error!\r\n";
    case DEV_POLL_UNEXPECTED:
        return "Unexpected response from device was received - error!\r\n";
    case DEV_POLL_TIMEOUT:
        return "Communication had timeout - error!\r\n";
    case DEV_POLL_WRITE_TIMEOUT:
        return "Communication failed write timeout to host interface - error!\r\n";
    case DEV_POLL_WRITE_FAILED:
        return "Couldn't write to interface - error!\r\n";
    case DEV_POLL_READ_FAILED:
        return "Couldn't read from interface - error!\r\n";
    case DEV_POLL_SILENT:
        return "Receive/Poll host interface internal failure - error!\r\n";
    case DEV_POLL_BAD_PARAMS:
        return "Bad communication parameters - error!\r\n";
    default:
        return "Unknown internal system - operation aborted - error!\r\n";
    }
}
