#include "tests/support/machine.h"

#include <cstdlib>

// Under Wine the Windows tests need none of these parts; a test that asks
// for one does not run here.
std::string MachineLacks(MachinePart part) {
    return part == MachinePart::Fuse ? "no virtual HID device on Windows" : "";
}

bool MachineMustRunAll() {
    const char *all = getenv("KYVA_REQUIRE_ALL");
    return all && std::string(all) == "1";
}
