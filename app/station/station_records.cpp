#include "app/station/station_records.h"

#include <cstdio>

#include "app/console/console_frame.h"
#include "app/console/json_records.h"
#include "app/station/station_host.h"
#include "app/text/text_output.h"

namespace {

std::string Seconds(double t) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", t);
    return text;
}

// Milliseconds since 1970 as "2027-01-03T01:23:45.678Z".
std::string UtcTimeText(int64_t unixMs) {
    struct tm utc;
    if (!UtcCalendar(unixMs / 1000, &utc))
        return "";
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
             utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(unixMs % 1000));
    return text;
}

std::string AttemptFields(const AttemptRecord &attempt, int status) {
    return JsonCount("attempt", attempt.attempt) + ",\"outcome\":\"" +
           OutcomeName(attempt.outcome) + "\"" + JsonCount("status", status) +
           ",\"text\":" + JsonQuoted(OutcomeText(attempt.outcome)) +
           JsonText("reason", attempt.outcome == OUTCOME_COMPLETE ? "" : attempt.text) +
           JsonText("hint", attempt.hint) + JsonCount("sent", int64_t(attempt.sent)) +
           JsonCount("confirmed", int64_t(attempt.confirmed)) +
           JsonCount("total", int64_t(attempt.total)) + JsonCount("elapsed_ms", attempt.elapsedMs);
}

} // namespace

std::string RecordHead(const char *type, int slot, const std::string &interface, double t,
                       bool version) {
    return (version ? "{\"v\":" + std::to_string(STATION_RECORD_VERSION) + "," : std::string("{")) +
           "\"type\":\"" + type + "\"" + JsonCount("slot", slot > 0 ? slot : -1) +
           JsonText("interface", interface) + ",\"t\":" + Seconds(t);
}

std::string OutcomeRecord(const AttemptRecord &attempt, int status, bool version) {
    return RecordHead("outcome", attempt.slot, attempt.interface, attempt.t, version) +
           AttemptFields(attempt, status) + "}\n";
}

std::string LogLine(const AttemptRecord &attempt, int status, const DeviceIdentity &identity,
                    const StationContext &context) {
    std::string names;
    for (const std::string &name : identity.names)
        names += (names.empty() ? "" : ",") + JsonQuoted(name);
    const bool usb = !identity.vendorId.empty();
    return RecordHead("attempt", attempt.slot, attempt.interface, attempt.t, true) +
           ",\"start\":" + JsonQuoted(UtcTimeText(attempt.startUnixMs)) +
           ",\"end\":" + JsonQuoted(UtcTimeText(attempt.endUnixMs)) +
           ",\"host\":" + JsonQuoted(context.host) + ",\"path\":" + JsonQuoted(identity.path) +
           ",\"names\":[" + names + "],\"usb\":" +
           (usb ? "{\"vendor\":" + JsonQuoted(identity.vendorId) +
                      JsonText("product", identity.productId) +
                      JsonText("serial", identity.serial) + "}"
                : std::string("null")) +
           ",\"image\":{\"size\":" + std::to_string(context.imageSize) +
           ",\"sha256\":" + JsonQuoted(context.imageSha256) + "}" +
           ",\"version\":" + JsonQuoted(context.version) + AttemptFields(attempt, status) +
           JsonCount("rate", attempt.rate < 0 ? -1 : int64_t(attempt.rate + 0.5)) +
           JsonText("signature", attempt.signature) + "}\n";
}
