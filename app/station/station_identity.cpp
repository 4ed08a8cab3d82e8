#include "app/station/station_identity.h"

#include <algorithm>

#include "app/attached/attached.h"
#include "app/cli/device_path.h"
#include "app/station/station_host.h"

DeviceIdentity IdentifyDevice(const DlgStartUp &startUp) {
    DeviceIdentity identity;
    const NamedInterface named = startUp.named ? *startUp.named : NamedInterface();
    const bool hid = named.kind == NamedInterface::Kind::HidCable;
    std::string name; // as the list names a port: COMn
    if (named.kind == NamedInterface::Kind::DevicePath)
        identity.path = ResolvedPath(ShortDevicePath(named.devicePath));
    else if (hid && !named.hidNode.empty())
        identity.path = ResolvedPath(named.hidNode);
    else if (named.kind == NamedInterface::Kind::ComPort)
        name = AttachedName(named);
    for (const AttachedInterface &entry : ListAttached(startUp.vendorId)) {
        const bool same =
            !identity.path.empty() ? ResolvedPath(entry.path) == identity.path
            : hid ? entry.hid && (named.hidSerial.empty() || entry.serial == named.hidSerial)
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
