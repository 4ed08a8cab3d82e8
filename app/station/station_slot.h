// One slot of the station: an interface that devices are plugged into one
// after another. It waits for a device, updates it (attempt after attempt
// while --retries allows), then waits for it to go away, or for the user's
// Enter where the port stays, before it takes the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/attached/attached.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "app/parallel/parallel_device.h"
#include "app/station/station_identity.h"

struct StationSlot {
    enum class State {
        Empty,    // waiting for a device
        Updating, // an attempt runs
        Ended,    // done or failed: waiting for the device to go (or Enter)
    };
    int number = 0; // from 1, as shown and recorded
    // As typed; a slot of the word HID takes any cable that appears and
    // is named "HID:" and its node while it holds one.
    std::string name;
    bool anyCable = false;
    DlgStartUp startUp;
    // A named interface: whether it is there, given what is attached now.
    std::function<bool(const std::vector<AttachedInterface> &)> present;
    State state = State::Empty;
    std::unique_ptr<ParallelDevice> device;
    DeviceIdentity identity;
    int attempt = 0;
    int64_t firstStartMs = 0;           // the device's first attempt (steady clock)
    int64_t attemptStartUnix = 0;       // this attempt, wall clock
    DlgOutcome outcome = OUTCOME_OTHER; // of the device's last attempt
};
