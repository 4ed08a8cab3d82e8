// Which device a slot's attempt went to, as the log records it: the node,
// the stable names that lead to it, and the USB identity of the cable or
// adapter where there is one.
#pragma once

#include <string>
#include <vector>

#include "app/dialog/kyvaprog_dlg.h"

struct DeviceIdentity {
    std::string path;                        // the node (Windows: COMn or the cable's path)
    std::vector<std::string> names;          // by-id, by-path
    std::string vendorId, productId, serial; // empty: not on USB, or not known
};

DeviceIdentity IdentifyDevice(const DlgStartUp &startUp);
