// What a user can do about a transfer that failed: one line under the
// failure's own text, the same in the window and in the terminal.
#include "app/dialog/kyvaprog_dlg.h"

std::string CKYVAprogDlg::TransferFailureHint(int32_t code) {
    switch (code) {
    case DEV_POLL_RESEND_ABORT:
    case DEV_POLL_TIMEOUT:
    case DEV_POLL_WRITE_TIMEOUT:
    case DEV_POLL_SILENT:
        // The device stopped answering.
        return "Check the cable and the device's power, then try the update again.\r\n";
    case DEV_POLL_DEVICE_FAILED:
        return "Restart the device, then try the update again.\r\n";
    case DEV_POLL_UNEXPECTED:
        return "Check that the chosen interface leads to the device, then try again.\r\n";
    case DEV_POLL_WRITE_FAILED:
    case DEV_POLL_READ_FAILED:
        return "Check that the cable is still plugged in, then try the update again.\r\n";
    default:
        return "Try the update again; if it fails again, replug the cable.\r\n";
    }
}
