#include "app/console/json_records.h"

#include <cstdio>
#include <utility>

#include "app/text/text_output.h"

JsonRecords::JsonRecords(Clock clock) : clock_(std::move(clock)), startMs_(clock_()) {}

std::string JsonRecords::Record(const char *type, const std::string &interface,
                                const std::string &fields) {
    const int64_t ms = clock_() - startMs_;
    char t[32];
    snprintf(t, sizeof t, "%lld.%03d", (long long)(ms / 1000), int(ms % 1000));
    std::string record = std::string("{\"type\":\"") + type + "\"";
    if (first_)
        record += ",\"v\":" + std::to_string(VERSION);
    first_ = false;
    return record + ",\"interface\":" + (interface.empty() ? "null" : JsonQuoted(interface)) +
           ",\"t\":" + t + fields + "}\n";
}

std::string JsonText(const char *name, const std::string &text) {
    return std::string(",\"") + name + "\":" + (text.empty() ? "null" : JsonQuoted(text));
}

std::string JsonCount(const char *name, int64_t value) {
    return std::string(",\"") + name + "\":" + (value < 0 ? "null" : std::to_string(value));
}
