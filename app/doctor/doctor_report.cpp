// The doctor's checks as lines for a person and as JSON records.
#include "app/console/json_records.h"
#include "app/doctor/doctor.h"
#include "app/text/text_output.h"

namespace {

// default also takes a value outside the enum, so an unknown result reads as a failure, not a
// pass.
const char *ResultWord(CheckResult result) {
    switch (result) {
    case CheckResult::Pass:
        return "pass";
    case CheckResult::Warn:
        return "warn";
    default:
        return "fail";
    }
}

} // namespace

// Gives one line per check, such as "warn  COM3: text  (fix: command)"; an empty fix leaves the
// bracket out.
std::string DoctorText(const std::vector<DoctorCheck> &checks) {
    std::string text;
    for (const DoctorCheck &check : checks) {
        text += std::string(ResultWord(check.result)) + "  " + TerminalSafe(check.text);
        if (!check.fix.empty())
            text += "  (fix: " + TerminalSafe(check.fix) + ")";
        text += "\n";
    }
    return text;
}

// `records` must not be null once there is a check to write. The interface goes in apart from the
// text, which still has the name in front.
std::string DoctorJson(const std::vector<DoctorCheck> &checks, JsonRecords *records) {
    std::string json;
    for (const DoctorCheck &check : checks) {
        json += records->Record("check", check.interface,
                                JsonText("check", check.check) + ",\"result\":\"" +
                                    ResultWord(check.result) + "\"" + JsonText("text", check.text) +
                                    (check.fix.empty() ? "" : JsonText("fix", check.fix)));
    }
    return json;
}

// Only a failure gives 1; a run with nothing but warnings, or with no checks, ends with 0.
int DoctorExitStatus(const std::vector<DoctorCheck> &checks) {
    for (const DoctorCheck &check : checks) {
        if (check.result == CheckResult::Fail)
            return 1;
    }
    return 0;
}
