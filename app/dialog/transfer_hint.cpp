// What a user can do about a transfer that failed: one line under the
// failure's own text, the same in the window and in the terminal. It names
// what happened as far as the run tells: how far the device got, and
// whether it ever answered.
#include "app/dialog/kyvaprog_dlg.h"

std::string CKYVAprogDlg::TransferFailureHint(int32_t code) {
    const std::string good =
        std::to_string(m_nAnswered) + " good exchange" + (m_nAnswered == 1 ? "" : "s");
    switch (code) {
    case DEV_POLL_TIMEOUT:
    case DEV_POLL_WRITE_TIMEOUT:
    case DEV_POLL_SILENT:
        // The device stopped answering: after every chunk it confirmed, only
        // the installation is in doubt; before any answer, the port is.
        if (!m_bFinalPending && m_nImageSize > 0 && m_nConfirmed == m_nImageSize)
            return "All " + std::to_string(m_nImageSize) +
                   " bytes confirmed; the device did not confirm the installation within " +
                   std::to_string(DLG_FINAL_IDLE_LIMIT_MS / 1000) +
                   " s: check it before updating again.\r\n";
        if (m_nAnswered == 0)
            return "No device answered at all on " + RunDevicePath() +
                   ": is this the right port?\r\n";
        return "No answer from the device to request " + std::to_string(m_nAnswered + 1) +
               " after " + good + ": check the cable and the device's power.\r\n";
    case DEV_POLL_RESEND_ABORT:
        return "Check the cable and the device's power, then try the update again.\r\n";
    case DEV_POLL_DEVICE_FAILED:
        return "Restart the device, then try the update again.\r\n";
    case DEV_POLL_UNEXPECTED:
        return "A garbled answer from the device after " + good +
               ": check the cable, then try the update again.\r\n";
    case DEV_POLL_WRITE_FAILED:
    case DEV_POLL_READ_FAILED:
        return "Check that the cable is still plugged in, then try the update again.\r\n";
    default:
        return "Try the update again; if it fails again, replug the cable.\r\n";
    }
}
