#include "app/console/window_report.h"

#include <string>

#include "app/console/end_report.h"
#include "app/dialog/kyvaprog_dlg.h"

void WriteWindowOutcome(const CKYVAprogDlg &dlg, FILE *to) {
    const std::string report =
        dlg.Outcome() == OUTCOME_COMPLETE
            ? EndReport(dlg.RunInterface(), dlg.Status(), "")
            : EndReport(dlg.RunInterface(), dlg.EndText(),
                        dlg.EndHint() +
                            (dlg.DeviceState().empty() ? "" : dlg.DeviceState() + "\n"));
    fputs(report.c_str(), to);
    fflush(to);
}
