#include "app/station/station_identity.h"

#include <algorithm>

#include "app/attached/attached.h"
#include "app/cli/device_path.h"
#include "app/station/station_host.h"

DeviceIdentity IdentifyDevice(const DlgStartUp &startUp) {
    DeviceIdentity identity;
    const NamedInterface named = startUp.named ? *startUp.named : NamedInterface();
    if (named.kind == NamedInterface::Kind::DevicePath)
        identity.path = ResolvedPath(ShortDevicePath(named.devicePath));
    else if (!named.hidNode.empty())
        identity.path = ResolvedPath(named.hidNode);
    const std::vector<AttachedInterface> attached = ListAttached(startUp.vendorId);
    // A node is found by where it leads; a port or the cable, by its name.
    const AttachedInterface *entry = FindAttached(named, attached);
    for (size_t i = 0; !entry && !identity.path.empty() && i < attached.size(); i++) {
        if (ResolvedPath(attached[i].path) == identity.path)
            entry = &attached[i];
    }
    if (entry) {
        if (identity.path.empty())
            identity.path = entry->path.empty() ? entry->name : entry->path;
        identity.vendorId = entry->vendorId;
        identity.productId = entry->productId;
        identity.serial = entry->serial;
        if (!entry->byId.empty())
            identity.names.push_back(entry->byId);
    }
    if (identity.path.empty() && named.kind == NamedInterface::Kind::ComPort)
        identity.path = AttachedName(named); // as the list names a port: COMn
    for (const std::string &link : StableNames(identity.path)) {
        if (std::find(identity.names.begin(), identity.names.end(), link) == identity.names.end())
            identity.names.push_back(link);
    }
    return identity;
}
