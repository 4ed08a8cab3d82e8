// A small HID report descriptor parser: it sums the bits of the Input,
// Output and Feature main items per report ID and keeps the largest report
// of each kind. Usages beyond the top-level one do not matter here.
#include "device/hid_descriptor.h"

namespace {

enum { KINDS = 3, IDS = 256, STACK_DEPTH = 8 };

struct globals {
    uint32_t usage_page;
    uint32_t report_size;
    uint32_t report_count;
    uint32_t report_id;
};

uint32_t item_data(const uint8_t *bytes, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

bool fail(dev_hid_report_info *info) {
    *info = {};
    return false;
}

void add_saturated(uint64_t *sum, uint64_t value) {
    *sum = value > UINT64_MAX - *sum ? UINT64_MAX : *sum + value;
}

uint32_t bytes_with_id(uint64_t bits) {
    const uint64_t bytes = bits / 8 + (bits % 8 != 0) + 1;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

} // namespace

bool dev_hid_parse_descriptor(const uint8_t *descriptor, size_t length, dev_hid_report_info *info) {
    if (!info)
        return false;
    *info = {};
    if (!descriptor && length)
        return false;
    uint64_t bits[KINDS][IDS] = {};
    globals state = {};
    globals stack[STACK_DEPTH];
    int depth = 0;
    int collections = 0;
    bool top_level_seen = false;
    uint32_t usage = 0;
    bool usage_has_page = false;

    size_t at = 0;
    while (at < length) {
        const uint8_t prefix = descriptor[at];
        if (prefix == 0xFE) { // long item: skipped whole
            if (at + 2 >= length || at + 3 + descriptor[at + 1] > length)
                return fail(info);
            at += 3 + descriptor[at + 1];
            continue;
        }
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + size > length)
            return fail(info);
        const uint32_t data = item_data(descriptor + at + 1, size);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        at += 1 + size;

        if (type == 0) { // main
            const int kind = tag == 0x8 ? 0 : tag == 0x9 ? 1 : tag == 0xB ? 2 : -1;
            if (kind >= 0)
                add_saturated(&bits[kind][state.report_id],
                              uint64_t(state.report_size) * state.report_count);
            if (tag == 0xA) {
                if (collections == 0 && !top_level_seen) {
                    top_level_seen = true;
                    info->usage_page =
                        static_cast<uint16_t>(usage_has_page ? usage >> 16 : state.usage_page);
                    info->usage = static_cast<uint16_t>(usage);
                }
                ++collections;
            } else if (tag == 0xC && collections > 0) {
                --collections;
            }
            usage = 0;
            usage_has_page = false;
        } else if (type == 1) { // global
            switch (tag) {
            case 0x0:
                state.usage_page = data;
                break;
            case 0x7:
                state.report_size = data;
                break;
            case 0x8:
                if (data == 0 || data >= IDS)
                    return fail(info);
                state.report_id = data;
                info->numbered = true;
                break;
            case 0x9:
                state.report_count = data;
                break;
            case 0xA:
                if (depth == STACK_DEPTH)
                    return fail(info);
                stack[depth++] = state;
                break;
            case 0xB:
                if (depth == 0)
                    return fail(info);
                state = stack[--depth];
                break;
            default:
                break;
            }
        } else if (type == 2 && tag == 0x0 && usage == 0 && !usage_has_page) { // first usage
            usage = data;
            usage_has_page = size == 4;
        }
    }

    uint32_t *lengths[KINDS] = {&info->input_bytes, &info->output_bytes, &info->feature_bytes};
    for (int kind = 0; kind < KINDS; ++kind)
        for (int id = 0; id < IDS; ++id)
            if (bits[kind][id] && bytes_with_id(bits[kind][id]) > *lengths[kind])
                *lengths[kind] = bytes_with_id(bits[kind][id]);
    return true;
}

bool dev_hid_caps_usable(const dev_hid_caps &caps, const char *path, FILE *trace) {
    constexpr uint32_t MAX_REPORT_BYTES = 512;
    constexpr uint32_t MAX_OUTPUT_REPORT_BYTES = 67;
    // A device without an input or an output report cannot carry the
    // exchange, so it cannot be the cable.
    if (caps.InputReportByteLength >= 1 && caps.InputReportByteLength <= MAX_REPORT_BYTES &&
        caps.OutputReportByteLength >= 1 && caps.OutputReportByteLength <= MAX_OUTPUT_REPORT_BYTES)
        return true;
    if (trace)
        fprintf(trace, "%s: report lengths %u/%u not supported\n", path, caps.InputReportByteLength,
                caps.OutputReportByteLength);
    return false;
}
