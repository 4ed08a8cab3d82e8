#include "app/attached/attached.h"

#include "app/console/text_output.h"

namespace {

std::string JsonOrNull(const std::string &text) {
    return text.empty() ? "null" : JsonQuoted(text);
}

} // namespace

std::vector<AttachedInterface> ListAttached(int32_t vendorId) {
    return ListAttached(vendorId, "/dev", "/sys");
}

std::string AttachedText(const std::vector<AttachedInterface> &list) {
    if (list.empty())
        return "No interface attached: plug the cable in or connect the serial adapter.\n";
    std::string text;
    for (const AttachedInterface &entry : list) {
        std::string line = entry.name;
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
        text += ",\"name\":" + JsonQuoted(entry.name) + ",\"label\":" + JsonQuoted(entry.label) +
                ",\"path\":" + JsonQuoted(entry.path) +
                ",\"vendor_id\":" + JsonOrNull(entry.vendorId) +
                ",\"product_id\":" + JsonOrNull(entry.productId) +
                ",\"product\":" + JsonOrNull(entry.product) +
                ",\"serial\":" + JsonOrNull(entry.serial) + ",\"by_id\":" + JsonOrNull(entry.byId) +
                "}\n";
    }
    return text;
}
