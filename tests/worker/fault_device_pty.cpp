#include "fault_device.h"

#include "link/link.h"
#include "pty_device.h"

namespace {

DeviceAnswer FaultAnswer(Fault fault) {
    DeviceAnswer answer;
    switch (fault) {
    case Fault::None:
        break;
    case Fault::RefusedThrice:
        answer.type = 0; // refused every time
        break;
    case Fault::FailureCode5:
        answer.code = 5;
        break;
    case Fault::NotAnAnswer:
        answer.type = 3;
        break;
    case Fault::Silent:
        answer.silent = true;
        break;
    }
    return answer;
}

class PtyFaultDevice : public FaultDevice {
  public:
    explicit PtyFaultDevice(const FaultRow &row)
        : device_([cmd = row.at == FaultAt::Signature ? LINK_CMD_SIGN : LINK_CMD_DATA,
                   faulty = row.fault != Fault::None,
                   answer = FaultAnswer(row.fault)](const DeviceRequest &request) {
              return request.cmd == cmd && faulty ? answer : AcknowledgeAll(request);
          }) {}
    bool Hid() const override { return false; }
    std::string Path() const override { return device_.Path(); }

  private:
    PtyDevice device_;
};

} // namespace

std::unique_ptr<FaultDevice> MakePtyFaultDevice(const FaultRow &row) {
    return std::make_unique<PtyFaultDevice>(row);
}
