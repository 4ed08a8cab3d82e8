// Writes the fuzz targets' seed corpus: real answer frames, brace
// acknowledgements, dollar lines and HID reports, in the input layouts that
// the targets document. Usage: fuzz_make_corpus <corpus folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "tools/kyvasim/sim_answers.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Answer(uint8_t seq, uint8_t type, uint8_t code, const Bytes &payload = {}) {
    return SimAnswerFrame(seq, type, code, payload, false);
}

Bytes Signature() {
    Bytes payload = {0x00, 20};
    for (uint8_t i = 0; i < 20; i++) {
        payload.push_back(static_cast<uint8_t>(0x90 + i)); // 0x9B among them
    }
    return payload;
}

Bytes Join(const std::vector<Bytes> &parts) {
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const Bytes kBraceAck = {'{', 'A', 'A', '}'};
const Bytes kDollarLine = {'$', 'h', 'i', '\n'};
const Bytes kJunk = {0x55, 0x66};

// The answers of a good run: lock, signature, then three image chunks (one
// acknowledged by a brace message).
std::vector<Bytes> GoodRun() {
    return {Answer(0, 1, 0), Answer(1, 1, 0, Signature()), Answer(2, 1, 0), kBraceAck,
            Answer(0x9B, 1, 0)};
}

void Write(const std::filesystem::path &dir, const std::string &name, const Bytes &bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Detector input: piece sizes, mode, ring counter start, status prefix.
Bytes DetectorInput(uint16_t sizes, uint8_t mode, uint16_t counter, uint8_t prefix,
                    const Bytes &stream) {
    Bytes in = {static_cast<uint8_t>(sizes >> 8),   static_cast<uint8_t>(sizes),   mode,
                static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter), prefix};
    in.insert(in.end(), stream.begin(), stream.end());
    return in;
}

void WriteDetectorCorpus(const std::filesystem::path &dir) {
    Write(dir, "mixed_units",
          DetectorInput(0x3333, 0, 0xFFF0, 0,
                        Join({kJunk, Answer(0, 1, 0), kBraceAck, kDollarLine})));
    Write(dir, "good_run_in_pieces", DetectorInput(0x0F17, 0x0D, 0, 200, Join(GoodRun())));
    Write(dir, "failures",
          DetectorInput(0xFFFF, 0x0F, 0x1234, 120,
                        Join({Answer(0, 1, 0x85), Answer(1, 1, 5), Answer(2, 1, 5, {7}),
                              Answer(3, 1, 0, {0x00, 0x01, 0x32, 0x00, 0x02, 0x41, 0x42}),
                              Answer(4, 0, 0), Answer(5, 3, 0)})));
    // A frame that never ends fills the ring; the good answer after it counts.
    Bytes open_frame = {LINK_ESC, LINK_SOF};
    open_frame.resize(1100, 0x11);
    Write(dir, "full_ring",
          DetectorInput(0xFFFF, 0x0C, 0xFF00, 0, Join({open_frame, Answer(6, 1, 0)})));
}

// Transport input: mode, report lengths, then one record per step.
Bytes SerialRun(const std::vector<Bytes> &answers) {
    Bytes in = {0, 65, 65};
    // One piece of line noise more, so that the step after the last answer
    // handles what that answer's step left in the ring.
    Bytes stream = Join(answers);
    stream.resize(stream.size() + 16, 0);
    for (size_t at = 0; at < stream.size(); at += 16) {
        in.push_back(1); // elapsed
        for (size_t i = at; i < at + 16; i++) {
            in.push_back(i < stream.size() ? stream[i] : 0);
        }
    }
    return in;
}

// Over HID each answer rides in one report that echoes the host's report.
Bytes HidRun(const std::vector<Bytes> &answers, bool numbered) {
    Bytes in = {static_cast<uint8_t>(numbered ? 3 : 1), 65, 65};
    for (const Bytes &answer : answers) {
        in.push_back(1);                                      // elapsed
        in.push_back(static_cast<uint8_t>(numbered ? 3 : 1)); // echo, report ID
        if (numbered) {
            in.push_back(0);
        }
        in.push_back(static_cast<uint8_t>(answer.size()));
        in.insert(in.end(), answer.begin(), answer.end());
    }
    return in;
}

void WriteTransportCorpus(const std::filesystem::path &dir) {
    Write(dir, "serial_good_run", SerialRun(GoodRun()));
    Write(dir, "serial_refusals",
          SerialRun({kJunk, Answer(0, 0, 0), kDollarLine, Answer(0, 2, 0), Answer(0, 1, 0),
                     Answer(1, 1, 3)}));
    Write(dir, "hid_good_run", HidRun(GoodRun(), false));
    Write(dir, "hid_numbered_run", HidRun(GoodRun(), true));
    // A device that echoes every report and never answers.
    Bytes echo_only = {1, 65, 65};
    for (int i = 0; i < 40; i++) {
        echo_only.insert(echo_only.end(), {200, 1, 0});
    }
    Write(dir, "hid_echo_only", echo_only);
}

// The words of argv, NUL-separated (the literal's own final NUL left out).
template <size_t N> Bytes Words(const char (&line)[N]) {
    return Bytes(line, line + N - 1);
}

void WriteCommandLineCorpus(const std::filesystem::path &dir) {
    Write(dir, "serial_port", Words("kyvaprog\0COM3"));
    Write(dir, "hid_with_options", Words("kyvaprog\0--console\0--image\0image.bin\0HID"));
    Write(dir, "device_path", Words("kyvaprog\0--json\0--vid=0x1209\0/dev/ttyUSB0"));
    Write(dir, "path_with_space", Words("C:\\My COM5\\prog.exe\0xCOM12x\0--\0--trace"));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    WriteDetectorCorpus(root / "fuzz_link_detector");
    WriteTransportCorpus(root / "fuzz_transport");
    WriteCommandLineCorpus(root / "fuzz_command_line");
    return 0;
}
