// The JSON records of a run, one object per line, in the shape that
// docs/kyvaprog-records.schema.json describes: every record has its
// "type", the "interface" it is about (null for the program as a whole)
// and "t", the seconds since the program started; the first record also
// carries the shape's version "v".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class JsonRecords {
  public:
    enum { VERSION = 1 };
    using Clock = std::function<int64_t()>; // milliseconds, never going back

    explicit JsonRecords(Clock clock);

    // `{"type":TYPE,"v":1,"interface":...,"t":1.234` and `fields` (each
    // with its leading comma), then "}\n". An empty interface is null.
    std::string Record(const char *type, const std::string &interface, const std::string &fields);

  private:
    Clock clock_;
    int64_t startMs_;
    bool first_ = true;
};

// ",\"NAME\":" and a JSON value: a quoted text, or null for an empty one.
std::string JsonText(const char *name, const std::string &text);
// ",\"NAME\":" and the number, or null when it is negative.
std::string JsonCount(const char *name, int64_t value);
