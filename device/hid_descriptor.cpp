// A small HID report descriptor parser: it sums the bits of the Input,
// Output and Feature main items per report ID and keeps the largest report
// of each kind. Usages beyond the top-level one do not matter here.
#include "device/hid_descriptor.h"

namespace {

// The parse runs as one loop in dev_hid_parse_descriptor: next_item cuts the bytes into items, and
// take_main, take_global or take_local applies each to a shared parse_state that starts zeroed.
// Global values last until replaced, while the local usage is dropped after the next main item, so
// items must be taken in descriptor order. Report lengths reach the caller's info only once the
// whole descriptor has been read. dev_hid_caps_usable stands apart and judges finished lengths
// against fixed limits.
enum { IDS = 256, STACK_DEPTH = 8, LONG_ITEM_PREFIX = 0xFE };

// Item types and the tags this parser reads (HID 1.11, 6.2.2).
enum item_type { ITEM_MAIN = 0, ITEM_GLOBAL = 1, ITEM_LOCAL = 2 };
enum main_tag {
    MAIN_INPUT = 0x8,
    MAIN_OUTPUT = 0x9,
    MAIN_COLLECTION = 0xA,
    MAIN_FEATURE = 0xB,
    MAIN_END_COLLECTION = 0xC,
};
enum global_tag {
    GLOBAL_USAGE_PAGE = 0x0,
    GLOBAL_REPORT_SIZE = 0x7,
    GLOBAL_REPORT_ID = 0x8,
    GLOBAL_REPORT_COUNT = 0x9,
    GLOBAL_PUSH = 0xA,
    GLOBAL_POP = 0xB,
};
enum local_tag { LOCAL_USAGE = 0x0 };
enum report_kind { KIND_INPUT, KIND_OUTPUT, KIND_FEATURE, KINDS };

struct item {
    int type;
    int tag;
    size_t size;
    uint32_t data;
};

struct globals {
    uint32_t usage_page;
    uint32_t report_size;
    uint32_t report_count;
    uint32_t report_id;
};

struct parse_state {
    uint64_t bits[KINDS][IDS];
    globals current;
    globals stack[STACK_DEPTH];
    int depth;
    int collections;
    bool top_level_seen;
    uint32_t usage; // the first usage since the last main item
    bool usage_has_page;
};

// Little-endian and never sign-extended: bytes 34 12 give 0x1234, and no bytes give 0. A size of
// at most 4 keeps the shift below 32.
uint32_t item_data(const uint8_t *bytes, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

// The short item at *at, skipping long items, which say nothing here.
// 1 an item, 0 the end, -1 an item that runs past the end.
int next_item(const uint8_t *descriptor, size_t length, size_t *at, item *out) {
    while (*at < length && descriptor[*at] == LONG_ITEM_PREFIX) {
        // The three header bytes must fit before the size byte is used; a size byte of 5 makes an
        // item of 8 bytes.
        if (*at + 2 >= length || *at + 3 + descriptor[*at + 1] > length)
            return -1;
        *at += 3 + descriptor[*at + 1];
    }
    if (*at >= length)
        return 0;
    const uint8_t prefix = descriptor[*at];
    // Size code 3 stands for four bytes. Prefix 0x75, for example, has size 1, type 1 and tag 7, a
    // Report Size.
    out->size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (*at + 1 + out->size > length)
        return -1;
    out->data = item_data(descriptor + *at + 1, out->size);
    out->type = (prefix >> 2) & 3;
    out->tag = prefix >> 4;
    *at += 1 + out->size;
    return 1;
}

// Compares before adding, so the sum cannot wrap and make a huge report look small.
void add_saturated(uint64_t *sum, uint64_t value) {
    *sum = value > UINT64_MAX - *sum ? UINT64_MAX : *sum + value;
}

// Rounds up to whole bytes and adds the report ID byte, numbered or not: 12 bits give 3, 512 bits
// give 65.
uint32_t bytes_with_id(uint64_t bits) {
    const uint64_t bytes = bits / 8 + (bits % 8 != 0) + 1;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

void take_main(parse_state *p, const item &it, dev_hid_report_info *info) {
    const globals &g = p->current;
    switch (it.tag) {
    case MAIN_INPUT:
    case MAIN_OUTPUT:
    case MAIN_FEATURE: {
        const report_kind kind = it.tag == MAIN_INPUT    ? KIND_INPUT
                                 : it.tag == MAIN_OUTPUT ? KIND_OUTPUT
                                                         : KIND_FEATURE;
        // The cast keeps the product of two 32-bit values whole. report_id is a valid index
        // because take_global refuses others, and 0 serves items with no ID.
        add_saturated(&p->bits[kind][g.report_id], uint64_t(g.report_size) * g.report_count);
        break;
    }
    case MAIN_COLLECTION:
        if (p->collections == 0 && !p->top_level_seen) {
            p->top_level_seen = true;
            // A four-byte usage carries its page in the upper half: 0xFF000001 is page 0xFF00,
            // usage 1.
            info->usage_page =
                static_cast<uint16_t>(p->usage_has_page ? p->usage >> 16 : g.usage_page);
            info->usage = static_cast<uint16_t>(p->usage);
        }
        ++p->collections;
        break;
    case MAIN_END_COLLECTION:
        // A surplus End Collection is ignored, so the count never goes negative.
        if (p->collections > 0)
            --p->collections;
        break;
    default:
        break;
    }
    p->usage = 0;
    p->usage_has_page = false;
}

// False for a descriptor that cannot be right.
bool take_global(parse_state *p, const item &it, dev_hid_report_info *info) {
    switch (it.tag) {
    case GLOBAL_USAGE_PAGE:
        p->current.usage_page = it.data;
        return true;
    case GLOBAL_REPORT_SIZE:
        p->current.report_size = it.data;
        return true;
    case GLOBAL_REPORT_ID:
        if (it.data == 0 || it.data >= IDS)
            return false;
        p->current.report_id = it.data;
        info->numbered = true;
        return true;
    case GLOBAL_REPORT_COUNT:
        p->current.report_count = it.data;
        return true;
    case GLOBAL_PUSH:
        if (p->depth == STACK_DEPTH)
            return false;
        // The copy includes the report ID, so a Pop brings that back too.
        p->stack[p->depth++] = p->current;
        return true;
    case GLOBAL_POP:
        if (p->depth == 0)
            return false;
        p->current = p->stack[--p->depth];
        return true;
    default:
        return true;
    }
}

void take_local(parse_state *p, const item &it) {
    if (it.tag == LOCAL_USAGE && p->usage == 0 && !p->usage_has_page) {
        p->usage = it.data;
        p->usage_has_page = it.size == 4; // an extended usage names its page
    }
}

} // namespace

bool dev_hid_parse_descriptor(const uint8_t *descriptor, size_t length, dev_hid_report_info *info) {
    if (!info)
        return false;
    *info = {};
    // A null descriptor of length 0 passes and yields all zeros.
    if (!descriptor && length)
        return false;
    parse_state p = {};
    size_t at = 0;
    item it;
    int got;
    while ((got = next_item(descriptor, length, &at, &it)) > 0) {
        bool ok = true;
        if (it.type == ITEM_MAIN)
            take_main(&p, it, info);
        else if (it.type == ITEM_GLOBAL)
            ok = take_global(&p, it, info);
        else if (it.type == ITEM_LOCAL)
            take_local(&p, it);
        if (!ok)
            break;
    }
    // got is still 1 after a refused global item and -1 after a truncated one. By then info may
    // hold a usage or the numbered flag, hence the clearing.
    if (got != 0) {
        *info = {};
        return false;
    }

    uint32_t *lengths[KINDS] = {&info->input_bytes, &info->output_bytes, &info->feature_bytes};
    // IDs without bits are skipped, otherwise the ID byte alone would give an absent kind a length
    // of 1.
    for (int kind = 0; kind < KINDS; ++kind)
        for (int id = 0; id < IDS; ++id)
            if (p.bits[kind][id] && bytes_with_id(p.bits[kind][id]) > *lengths[kind])
                *lengths[kind] = bytes_with_id(p.bits[kind][id]);
    return true;
}

// The platforms' read_caps leaves the lengths at 0 when it fails, so such a device is refused here
// as well.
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
