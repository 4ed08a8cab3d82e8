/*
 * Allows another run only after a failed transfer with one of the listed responses; any other code
 * is refused.
 */
#include "app/dialog/retry.h"

#include "device/device.h"

bool MayPassOnRetry(DlgOutcome outcome, int32_t response) {
    if (outcome != OUTCOME_TRANSFER_FAILED)
        return false;
    switch (response) {
    case DEV_POLL_RESEND_ABORT:
    case DEV_POLL_UNEXPECTED:
    case DEV_POLL_TIMEOUT:
    case DEV_POLL_WRITE_TIMEOUT:
    case DEV_POLL_SILENT:
        return true;
    default:
        return false;
    }
}
