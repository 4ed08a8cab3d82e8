#include "app/console/end_report.h"

#include "app/text/text_output.h"

std::string NamedLine(const std::string &name, const std::string &line) {
    const std::string prefix = name + ": ";
    return line.compare(0, prefix.size(), prefix) == 0 ? line : prefix + line;
}

std::string EndReport(const std::string &interface, const std::string &text,
                      const std::string &hint) {
    std::string report;
    const std::string all = text + hint;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            report += "kyvaprog: " + TerminalSafe(NamedLine(interface, line)) + "\n";
        start = end + 1;
    }
    return report;
}
