/*
 * Stands in for CDeviceComm without opening a port: each call records its arguments in the one log
 * that FakeComm() hands out and answers from there. Start takes its outcome from fields the test
 * sets beforehand. Start and Stop set the running flag, which RequestStop, PostExit and IsRunning
 * merely report. Posted requests pile up in call order, and nothing here carries them out.
 */
#include "tests/app/fake_device_comm.h"

#include <cstdio>
#include <cstring>

FakeCommLog &FakeComm() {
    static FakeCommLog log;
    return log;
}

CDeviceComm::CDeviceComm() {}
CDeviceComm::~CDeviceComm() {}

int CDeviceComm::Start(PlatOwner *owner, FILE *, int32_t useHid, const void *settings) {
    FakeCommLog &log = FakeComm();
    log.starts++;
    log.owner = owner;
    log.useHid = useHid;
    if (useHid)
        memcpy(&log.hid, settings, sizeof log.hid);
    else
        memcpy(&log.serial, settings, sizeof log.serial);
    // With startResult 0 the call is still counted and Port still filled in, so the error fields
    // can be read after a failed start.
    log.running = log.startResult != 0;
    Port.OpenError = log.openError;
    Port.IoSystemError = log.ioSystemError;
    snprintf(Port.DevicePath, sizeof Port.DevicePath, "%s", log.openPath.c_str());
    return log.startResult;
}

int CDeviceComm::Stop(int32_t code) {
    FakeCommLog &log = FakeComm();
    log.stops.push_back(code);
    // Read before it is cleared: the first Stop after a successful Start returns 1, a second one
    // 0.
    const bool was = log.running;
    log.running = false;
    return was;
}

// The worker runs on until its exit report, which the test posts.
int CDeviceComm::RequestStop(int32_t code) {
    FakeComm().stopRequests.push_back(code);
    return FakeComm().running;
}

int CDeviceComm::PostExit(int32_t code) {
    FakeComm().exitPosts.push_back(code);
    return FakeComm().running;
}

int CDeviceComm::IsRunning() {
    return FakeComm().running;
}

int CDeviceComm::PostBinseqLock(uint8_t lock, uint8_t exit, int32_t idle_limit) {
    PostedRequest request = {};
    request.type = REQ_BINSEQ_LOCK;
    request.lock = lock;
    request.exit = exit;
    request.idleLimit = idle_limit;
    FakeComm().posts.push_back(request);
    return 1;
}

int CDeviceComm::PostBinsegSign() {
    PostedRequest request = {};
    request.type = REQ_BINSEG_SIGN;
    FakeComm().posts.push_back(request);
    return 1;
}

int CDeviceComm::PostBinseqParse(int32_t total, int32_t end, uint8_t eos, const uint8_t *data,
                                 uint16_t len) {
    PostedRequest request = {};
    request.type = REQ_BINSEQ_PARSE;
    request.total = total;
    request.end = end;
    request.eos = eos;
    // Just the pointer is kept, so the buffer must still be alive when a test reads the bytes
    // through the log.
    request.data = data;
    request.len = len;
    FakeComm().posts.push_back(request);
    return 1;
}
