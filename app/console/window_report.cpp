#include "app/console/window_report.h"

#include <string>

#include "app/console/text_output.h"
#include "app/dialog/kyvaprog_dlg.h"

void WriteWindowOutcome(const CKYVAprogDlg &dlg, FILE *to) {
    std::string lines = dlg.Status();
    if (!dlg.DeviceState().empty())
        lines += "\n" + dlg.DeviceState();
    size_t start = 0;
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        std::string line = lines.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            fprintf(to, "kyvaprog: %s\n", TerminalSafe(line).c_str());
        start = end + 1;
    }
    fflush(to);
}
