/*
 * Turns facts about the machine into one sentence of advice for a failed open or an unanswered
 * run. OpenFailureCause chooses by errno between the busy and the missing cause, while
 * NoAnswerCause looks for other holders of the port before it considers ModemManager. An empty
 * string means that the facts explain nothing.
 */
#include "app/machine/failure_cause.h"

#include <cerrno>

std::string HoldersText(const std::vector<PortHolder> &holders) {
    std::string text;
    for (size_t i = 0; i < holders.size(); i++) {
        // The last name is joined by " and ", those before it by commas: three holders read "a
        // (PID 1), b (PID 2) and c (PID 3)".
        if (i > 0)
            text += i + 1 == holders.size() ? " and " : ", ";
        text += (holders[i].name.empty() ? "a program" : holders[i].name) + " (PID " +
                std::to_string(holders[i].pid) + ")";
    }
    return text;
}

std::string BusyCause(const std::string &node) {
    const std::vector<PortHolder> holders = PortHolders(node, nullptr);
    if (holders.empty())
        return "";
    const bool one = holders.size() == 1;
    return HoldersText(holders) + (one ? " has" : " have") + " it open; close " +
           (one ? "that program" : "those programs") + ", then try again.";
}

std::string MissingPortCause(const std::string &node) {
    const BrlttyFacts brltty = FindBrltty();
    if (brltty.claimed.empty())
        return "";
    // Nothing ties the missing node to an adapter, so the first port-less device that a rule
    // claims is named, and the text says only "may be".
    for (const UsbId &id : UsbDevicesWithoutPort()) {
        if (BrlttyClaims(brltty, id))
            return "brltty (the braille display daemon) has taken the USB adapter " +
                   UsbPairText(id) + " that " + node +
                   " may be: its udev rules claim it. Remove brltty (sudo apt-get remove "
                   "brltty), then plug the adapter in again.";
    }
    return "";
}

std::string OpenFailureCause(int32_t error, const std::string &node) {
    switch (error) {
    case EBUSY:
        return BusyCause(node);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return MissingPortCause(node);
    default:
        return "";
    }
}

std::string NoAnswerCause(const std::string &node, bool nothingAnswered) {
    const std::vector<PortHolder> holders = PortHolders(node, nullptr);
    if (!holders.empty())
        return HoldersText(holders) + (holders.size() == 1 ? " has " : " have ") + node +
               " open too, and the device's answers may go there; close " +
               (holders.size() == 1 ? "it." : "them.");
    // Another holder can take some of the answers, but ModemManager is considered only when none
    // came at all.
    if (!nothingAnswered)
        return "";
    const ModemManagerFacts mm = FindModemManager();
    if (ModemManagerProbes(mm, GatherPortFacts(node), nullptr))
        return "ModemManager (PID " + std::to_string(mm.pid) + ") probes " + node +
               " as a modem; have it ignore the port (see kyvaprog --doctor).";
    return "";
}
