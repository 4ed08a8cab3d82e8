/*
 * Turns AttachedInterface records into what the user reads and types: the word for each interface,
 * the text and JSON lists, and the serial port labels. CableWord is the one place that spells a
 * cable's word; InterfaceWord and CableWords both build on it. AttachedText and AttachedJson pass
 * InterfaceWord the whole list, because a cable's word depends on how many cables are in it.
 * UsbIdentityFromInstanceId works the other way, filling a record from a device id. No state is
 * kept between calls.
 */
#include "app/attached/attached.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/text/text_output.h"

namespace {

std::string JsonOrNull(const std::string &text) {
    return text.empty() ? "null" : JsonQuoted(text);
}

// The four hex digits after `key` at the start of `part` or after one of
// its separators ('&' or '+'), in lower case; empty when there are none.
std::string IdAfter(const std::string &part, const std::string &key) {
    // For "VID_0403+PID_6001+A10K0A" and key "PID_", the compare at 0 fails, the '+' at 8 moves
    // `at` to 9, and the digits are "6001". Matching only after a separator keeps a key inside
    // another part from counting.
    size_t at = 0;
    while (part.compare(at, key.size(), key) != 0) {
        at = part.find_first_of("&+", at);
        if (at == std::string::npos)
            return "";
        ++at;
    }
    std::string digits = part.substr(at + key.size(), 4);
    if (digits.size() != 4)
        return "";
    for (char &digit : digits) {
        if (!isxdigit(static_cast<unsigned char>(digit)))
            return "";
        digit = static_cast<char>(tolower(static_cast<unsigned char>(digit)));
    }
    return digits;
}

} // namespace

std::string SerialPortLabel(int32_t com, const std::string &path, const std::string &scanned) {
    // Out of range, the scanned name is ignored and the path alone names the port.
    if (com < 1 || com > DEV_SERIAL_LAST_COM)
        return "Serial Port: " + path;
    const std::string name = "COM" + std::to_string(com);
    // A scanned name that is just "COM3" adds nothing, so it gives "Serial RS232 Port: COM3"; "USB
    // Serial Port (COM3)" is returned as it is.
    return !scanned.empty() && scanned != name ? scanned : "Serial RS232 Port: " + name;
}

std::string SerialPortLabel(const dev_serial_entry &entry) {
    // strnlen stops at the end of each array, so a field filled to its last byte needs no
    // terminator.
    return SerialPortLabel(entry.com,
                           std::string(entry.path, strnlen(entry.path, sizeof entry.path)),
                           std::string(entry.label, strnlen(entry.label, sizeof entry.label)));
}

bool UsbIdentityFromInstanceId(const std::string &instanceId, AttachedInterface *entry) {
    const size_t first = instanceId.find('\\');
    if (first == std::string::npos)
        return false;
    const size_t second = instanceId.find('\\', first + 1);
    // Without a second backslash `second` is npos, the length comes out huge, and substr stops at
    // the end of the id.
    const std::string ids = instanceId.substr(first + 1, second - first - 1);
    const std::string vendor = IdAfter(ids, "VID_");
    const std::string product = IdAfter(ids, "PID_");
    if (vendor.empty() || product.empty())
        return false;
    entry->vendorId = vendor;
    entry->productId = product;
    const std::string last = second == std::string::npos ? "" : instanceId.substr(second + 1);
    // The compare covers the whole enumerator, so "FTDIBUS" fails it and its last part "0000" is
    // not taken for a serial number.
    if (instanceId.compare(0, first, "USB") == 0 && !last.empty() &&
        last.find_first_of("&\\") == std::string::npos)
        entry->serial = last;
    return true;
}

std::vector<AttachedInterface> ListAttached(int32_t vendorId) {
    return ListAttached(vendorId, "/dev", "/sys");
}

std::string CableWord(const std::string &serial, const std::string &node) {
    if (!serial.empty())
        return "HID=" + serial;
    return node.empty() ? "HID" : "HID:" + node;
}

std::string InterfaceWord(const AttachedInterface &entry,
                          const std::vector<AttachedInterface> &list) {
    if (!entry.hid)
        return entry.name;
    const auto cables = std::count_if(list.begin(), list.end(),
                                      [](const AttachedInterface &other) { return other.hid; });
    // A lone cable keeps its plain name even when its serial number is known.
    if (cables < 2)
        return entry.name;
    return CableWord(entry.serial, entry.path);
}

std::string CableWords(const std::vector<AttachedInterface> &list) {
    std::string text;
    for (const AttachedInterface &entry : list) {
        if (!entry.hid)
            continue;
        const std::string word =
            CableWord(entry.serial, entry.path) +
            (entry.serial.empty() ? " (no serial number)" : " (" + entry.path + ")");
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

std::string AttachedText(const std::vector<AttachedInterface> &list) {
    if (list.empty())
        return "No interface attached: plug the cable in or connect the serial adapter.\n";
    std::string text;
    for (const AttachedInterface &entry : list) {
        std::string line = InterfaceWord(entry, list);
        // Pads the word to column 14: "COM3" gets 10 spaces. A word of 14 characters or more gets
        // one space, so it never runs into the label.
        line.append(line.size() < 14 ? 14 - line.size() : 1, ' ');
        line += entry.label;
        if (entry.name != entry.path)
            line += " at " + entry.path;
        if (!entry.vendorId.empty()) {
            line += " (USB " + entry.vendorId + ":" + entry.productId;
            if (!entry.product.empty())
                line += " " + entry.product;
            if (!entry.serial.empty())
                line += ", serial " + entry.serial;
            line += ")";
        }
        text += TerminalSafe(line) + "\n";
        // Indented by the same 14 columns, so the link stands under the label.
        if (!entry.byId.empty())
            text += std::string(14, ' ') + TerminalSafe(entry.byId) + "\n";
    }
    return text;
}

std::string AttachedJson(const std::vector<AttachedInterface> &list) {
    std::string text;
    for (const AttachedInterface &entry : list) {
        text += "{\"type\":\"interface\",\"kind\":";
        text += entry.hid ? "\"hid\"" : "\"serial\"";
        text += ",\"name\":" + JsonQuoted(InterfaceWord(entry, list)) +
                ",\"label\":" + JsonQuoted(entry.label) + ",\"path\":" + JsonQuoted(entry.path) +
                ",\"vendor_id\":" + JsonOrNull(entry.vendorId) +
                ",\"product_id\":" + JsonOrNull(entry.productId) +
                ",\"product\":" + JsonOrNull(entry.product) +
                ",\"serial\":" + JsonOrNull(entry.serial) + ",\"by_id\":" + JsonOrNull(entry.byId) +
                "}\n";
    }
    return text;
}
