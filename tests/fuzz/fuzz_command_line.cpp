// Fuzz target: the command-line scan and the option parser.
//
// Input: the words of argv separated by NUL bytes, the program path first.
// The scan sees the whole input as one command line as well.
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A port code names nothing (-1), the HID cable (0) or COM1..COM99, and
// only what the line really says.
void CheckScan(const std::string &line) {
    const int32_t port = CKYVAprogDlg::ScanCommandLine(line);
    FUZZ_CHECK(port >= -1 && port <= 99);
    if (port == 0) {
        FUZZ_CHECK(line.size() >= 3 && line.compare(line.size() - 3, 3, "HID") == 0);
    } else if (port > 0) {
        FUZZ_CHECK(line.find("COM" + std::to_string(port)) != std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);
    CheckScan(line);

    std::vector<std::string> words;
    size_t start = 0;
    for (size_t end; (end = line.find('\0', start)) != std::string::npos; start = end + 1) {
        words.push_back(line.substr(start, end - start));
    }
    words.push_back(line.substr(start));
    std::vector<const char *> argv;
    for (const std::string &word : words) {
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);

    ProgramOptions options;
    std::string error;
    const int result =
        ParseProgramOptions(static_cast<int>(words.size()), argv.data(), &options, &error);
    FUZZ_CHECK(result == 0 || result == EXIT_USAGE);
    if (result == EXIT_USAGE) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(options.vendorId >= 0 && options.vendorId <= 0xFFFF);
    // Each interface is of one kind, with only that kind's fields.
    for (const NamedInterface &named : options.interfaces) {
        using Kind = NamedInterface::Kind;
        FUZZ_CHECK(named.kind != Kind::None && !named.word.empty());
        FUZZ_CHECK((named.kind == Kind::ComPort) ==
                   (named.comNumber >= 1 && named.comNumber <= dev_serial_com_limit()));
        FUZZ_CHECK((named.kind == Kind::DevicePath) == !named.devicePath.empty());
        FUZZ_CHECK(named.kind == Kind::HidCable ||
                   (named.hidNode.empty() && named.hidSerial.empty()));
    }
    return 0;
}
