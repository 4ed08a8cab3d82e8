#include "app/station/station_identity.h"

#include <algorithm>

#include "app/attached/attached.h"
#include "app/cli/device_path.h"
#include "app/station/station_host.h"

DeviceIdentity IdentifyDevice(const DlgStartUp &startUp) {
    DeviceIdentity identity;
    const int32_t port = CKYVAprogDlg::ScanCommandLine(startUp.cmdLine);
    const bool hid = startUp.devicePath.empty() && port == 0;
    std::string name; // as the list names a port: COMn
    if (!startUp.devicePath.empty())
        identity.path = ResolvedPath(ShortDevicePath(startUp.devicePath));
    else if (hid && !startUp.hidNode.empty())
        identity.path = ResolvedPath(startUp.hidNode);
    else if (port > 0)
        name = "COM" + std::to_string(port);
    for (const AttachedInterface &entry : ListAttached(startUp.vendorId)) {
        const bool same =
            !identity.path.empty() ? ResolvedPath(entry.path) == identity.path
            : hid ? entry.hid && (startUp.hidSerial.empty() || entry.serial == startUp.hidSerial)
                  : entry.name == name;
        if (!same)
            continue;
        if (identity.path.empty())
            identity.path = entry.path.empty() ? entry.name : entry.path;
        identity.vendorId = entry.vendorId;
        identity.productId = entry.productId;
        identity.serial = entry.serial;
        if (!entry.byId.empty())
            identity.names.push_back(entry.byId);
        break;
    }
    if (identity.path.empty())
        identity.path = name;
    for (const std::string &link : StableNames(identity.path)) {
        if (std::find(identity.names.begin(), identity.names.end(), link) == identity.names.end())
            identity.names.push_back(link);
    }
    return identity;
}
