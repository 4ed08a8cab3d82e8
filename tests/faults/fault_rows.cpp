// The fault matrix: whole automatic runs of kyvaprog in the terminal against
// a simulator that misbehaves, a cable that goes away and a user who
// interrupts. Each row says what the user must see last, the exit status,
// and what the image that reached the device may be. The Wine runs take
// their serial rows from here too.
#include "tests/faults/fault_rows.h"

namespace {

// Request indices of the simulator for the small image: 0 lock, 1 signature,
// 2..7 the six chunks, 8 the unlock.

const std::vector<std::string> kComplete = {"Application transfer complete!", "", ""};
const std::vector<std::string> kAborted = {"User aborted the communication!", "", ""};
// Each transfer failure's own text, then what the user can do about it.
const std::string kSilentHint =
    "Check the cable and the device's power, then try the update again.";
const std::vector<std::string> kRefusedThrice = {"Retransmission was aborted - error!", kSilentHint,
                                                 ""};
// A garbled answer after so many good exchanges ("*": any number).
std::vector<std::string> Unexpected(const std::string &good) {
    return {"Unexpected response from device was received - error!",
            "A garbled answer from the device after " + good +
                (good == "*" ? ""
                             : " good exchange" + std::string(good == "1" ? "" : "s") +
                                   ": check the cable, then try the update again."),
            ""};
}
const char kWriteTimeoutText[] = "Communication failed write timeout to host interface - error!";
// The device fell silent after this many answers.
std::vector<std::string> WriteTimeout(int answered) {
    return {kWriteTimeoutText,
            "No answer from the device to request " + std::to_string(answered + 1) + " after " +
                std::to_string(answered) +
                " good exchanges: check the cable and the device's power.",
            ""};
}
// No answer ever: the hint names the port, which differs run by run.
const std::string kNoDevice = "No device answered at all on *";
const std::vector<std::string> kNeverAnswered = {kWriteTimeoutText, kNoDevice, ""};
const std::vector<std::string> kTimedOut = {"Communication had timeout - error!", kNoDevice, ""};
// Every byte confirmed, the installation not within the final limit.
const std::vector<std::string> kInstallUnconfirmed = {
    kWriteTimeoutText,
    "All 1001 bytes confirmed; the device did not confirm the installation within 30 s: check "
    "it before updating again.",
    ""};
const std::vector<std::string> kGone = {
    "Couldn't read from interface - error!|Couldn't write to interface - error!",
    "Check that the cable is still plugged in, then try the update again.", ""};

std::vector<std::string> DeviceFailed(const std::string &code) {
    return {"Device can not perform requested function - error!",
            "Device returned functional error code: " + code,
            "Restart the device, then try the update again."};
}

// Answer delays (ms) that keep a run going long enough for an action to land
// mid-transfer; the second program needs a whole process start.
const std::string kSlow = "50";
const std::string kSlower = "200";
// Answers the first three requests (lock, signature, first chunk), then
// chatters: a dollar line every few milliseconds and no answer.
const std::vector<std::string> kChatterFrom3 = {"--silent-from", "3", "--chatter"};

// clang-format off
const std::vector<UpdateRow> kRows = {
    // name, link, simulator, options, action, exit, texts, last status, received[, image, bound]
    {"SerialRefusedOnce", Link::Serial, {"--refuse", "3:1"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidRefusedOnce", Link::Hid, {"--refuse", "4:1:2"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"SerialRefusedTwice", Link::Serial, {"--refuse", "5:2:2"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidRefusedTwice", Link::Hid, {"--refuse", "2:2"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"SerialRefusedThrice", Link::Serial, {"--refuse", "4:3"}, {}, Action::None, 3, {}, kRefusedThrice, Received::Prefix},
    {"HidRefusedThrice", Link::Hid, {"--refuse", "0:3:2"}, {}, Action::None, 3, {}, kRefusedThrice, Received::Prefix},

    {"SerialFailsLock", Link::Serial, {"--fail", "0:5"}, {}, Action::None, 3, {}, DeviceFailed("5"), Received::Prefix},
    {"HidFailsLock", Link::Hid, {"--fail", "0:-123"}, {}, Action::None, 3, {}, DeviceFailed("-123"), Received::Prefix},
    {"SerialFailsSignature", Link::Serial, {"--fail", "1:-1"}, {}, Action::None, 3, {}, DeviceFailed("-1"), Received::Prefix},
    {"HidFailsSignature", Link::Hid, {"--fail", "1:7"}, {}, Action::None, 3, {}, DeviceFailed("7"), Received::Prefix},
    {"SerialFailsChunk", Link::Serial, {"--fail", "5:127"}, {}, Action::None, 3, {}, DeviceFailed("127"), Received::Prefix},
    {"HidFailsChunk", Link::Hid, {"--fail", "3:-128"}, {}, Action::None, 3, {}, DeviceFailed("-128"), Received::Prefix},
    {"SerialFailsUnlock", Link::Serial, {"--fail", "8:2"}, {}, Action::None, 3, {}, DeviceFailed("2"), Received::Prefix},
    {"HidFailsUnlock", Link::Hid, {"--fail", "8:-2"}, {}, Action::None, 3, {}, DeviceFailed("-2"), Received::Prefix},

    {"SerialBadCheck", Link::Serial, {"--bad-check", "3"}, {}, Action::None, 3, {}, Unexpected("3"), Received::Prefix},
    {"HidBadCheck", Link::Hid, {"--bad-check", "0"}, {}, Action::None, 3, {}, Unexpected("0"), Received::Prefix},
    {"SerialAnswerType3", Link::Serial, {"--bad-type", "1"}, {}, Action::None, 3, {}, Unexpected("1"), Received::Prefix},
    {"HidAnswerType3", Link::Hid, {"--bad-type", "6"}, {}, Action::None, 3, {}, Unexpected("6"), Received::Prefix},
    {"SerialBadBrace", Link::Serial, {"--bad-brace", "7"}, {}, Action::None, 3, {}, Unexpected("7"), Received::Prefix},
    {"HidBadBrace", Link::Hid, {"--bad-brace", "2"}, {}, Action::None, 3, {}, Unexpected("2"), Received::Prefix},
    // Garbage, dollar lines and broken frames before every answer, and a
    // brace acknowledgement in place of one answer.
    {"SerialNoise", Link::Serial, {"--noise", "--brace-ack", "4"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidNoise", Link::Hid, {"--noise", "--brace-ack", "3"}, {}, Action::None, 0, {}, kComplete, Received::Whole},

    {"SerialSilent", Link::Serial, {"--silent-from", "4"}, {}, Action::None, 3, {}, WriteTimeout(4), Received::Prefix, Image::Small, kIdleBoundMs},
    {"HidSilent", Link::Hid, {"--silent-from", "2"}, {}, Action::None, 3, {}, WriteTimeout(2), Received::Prefix, Image::Small, kIdleBoundMs},
    {"HidEchoOnly", Link::Hid, {"--echo-only"}, {}, Action::None, 3, {}, kTimedOut, Received::Prefix, Image::Small, kIdleBoundMs},
    // A dollar line without end and never an answer.
    {"SerialChatter", Link::Serial, {"--chatter"}, {}, Action::None, 3, {}, kNeverAnswered, Received::Prefix, Image::Small, kIdleBoundMs},
    {"HidChatter", Link::Hid, {"--chatter"}, {}, Action::None, 3, {}, kTimedOut, Received::Prefix, Image::Small, kIdleBoundMs},

    // Acknowledgements for a request the device cannot have read: over HID a
    // long request goes out in several reports, and an acknowledgement
    // before its last one must fail the run rather than skip the rest.
    {"HidEarlyAck", Link::Hid, {"--early-ack"}, {}, Action::None, 3, {}, Unexpected("*"), Received::Prefix},
    // An answer counts only for the request whose sequence byte it carries:
    // the binary answer after a brace acknowledgement and a copy of an
    // accepted answer are dropped; a refusal or failure for a request
    // already taken as accepted, or an answer naming no request, ends the run.
    {"SerialBraceFirst", Link::Serial, {"--brace-first"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidBraceFirst", Link::Hid, {"--brace-first"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"SerialBraceFirstRefused", Link::Serial, {"--brace-first", "--refuse", "5:1"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidBraceFirstRefused", Link::Hid, {"--brace-first", "--refuse", "5:1"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"SerialBraceFirstFails", Link::Serial, {"--brace-first", "--fail", "4:5"}, {}, Action::None, 3, {}, Unexpected("*"), Received::Any},
    {"HidBraceFirstFails", Link::Hid, {"--brace-first", "--fail", "4:5"}, {}, Action::None, 3, {}, Unexpected("*"), Received::Any},
    {"SerialDuplicate", Link::Serial, {"--duplicate", "3", "--refuse", "5:1"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidDuplicate", Link::Hid, {"--duplicate", "3", "--refuse", "5:1"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"SerialStale", Link::Serial, {"--stale", "3", "--refuse", "5:1"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidStale", Link::Hid, {"--stale", "3", "--refuse", "5:1"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"SerialWrongSeq", Link::Serial, {"--wrong-seq", "4"}, {}, Action::None, 3, {}, Unexpected("4"), Received::Prefix},
    {"HidWrongSeq", Link::Hid, {"--wrong-seq", "4"}, {}, Action::None, 3, {}, Unexpected("4"), Received::Prefix},
    // A lone 0x9B right before every answer: no escape outside a frame.
    {"SerialEscapeNoise", Link::Serial, {"--escape-noise"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidEscapeNoise", Link::Hid, {"--escape-noise"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    // Noise with an invalid escape, the answer's start marker cut after its 9B.
    {"SerialSplitNoise", Link::Serial, {"--split-noise"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"HidSplitNoise", Link::Hid, {"--split-noise"}, {}, Action::None, 0, {}, kComplete, Received::Whole},

    {"SerialUnplugged", Link::Serial, {"--delay", kSlow}, {}, Action::UnplugDevice, 3, {}, kGone, Received::Prefix},
    {"HidUnplugged", Link::Hid, {"--delay", kSlow}, {}, Action::UnplugDevice, 3, {}, kGone, Received::Prefix},
    // The second program must come and go while the first still runs.
    {"SerialSecondProgram", Link::Serial, {"--delay", kSlower}, {}, Action::SecondProgram, 0, {}, kComplete, Received::Whole},
    {"HidSecondProgram", Link::Hid, {"--delay", kSlower}, {}, Action::SecondProgram, 0, {}, kComplete, Received::Whole},
    {"SerialCtrlC", Link::Serial, {"--delay", kSlow}, {}, Action::Interrupt, 1, {}, kAborted, Received::Prefix},
    {"HidCtrlC", Link::Hid, {"--delay", kSlow}, {}, Action::Interrupt, 1, {}, kAborted, Received::Prefix},
    {"SerialSigterm", Link::Serial, {"--delay", kSlow}, {}, Action::Terminate, 1, {}, kAborted, Received::Prefix},
    {"HidSigterm", Link::Hid, {"--delay", kSlow}, {}, Action::Terminate, 1, {}, kAborted, Received::Prefix},
    // The user gives up on a device that stopped answering, silent or chattering.
    {"SerialCtrlCSilent", Link::Serial, {"--silent-from", "3"}, {}, Action::Interrupt, 1, {}, kAborted, Received::Prefix},
    {"HidCtrlCSilent", Link::Hid, {"--silent-from", "3"}, {}, Action::Interrupt, 1, {}, kAborted, Received::Prefix},
    {"SerialCtrlCChatter", Link::Serial, kChatterFrom3, {}, Action::Interrupt, 1, {}, kAborted, Received::Prefix},
    {"HidCtrlCChatter", Link::Hid, kChatterFrom3, {}, Action::Interrupt, 1, {}, kAborted, Received::Prefix},
    {"SerialHangUp", Link::Serial, {"--delay", kSlow}, {}, Action::HangUp, 1, {}, kAborted, Received::Prefix},
    {"HidHangUp", Link::Hid, {"--delay", kSlow}, {}, Action::HangUp, 1, {}, kAborted, Received::Prefix},
    // A node that refuses every write (EAGAIN) while it polls writable.
    {"HidWritesRefused", Link::Hid, {"--stall-writes", "4"}, {}, Action::None, 3, {}, WriteTimeout(4), Received::Prefix, Image::Small, kIdleBoundMs},
    {"HidSigtermWritesRefused", Link::Hid, {"--stall-writes", "4"}, {}, Action::Terminate, 1, {}, kAborted, Received::Prefix},
    // Output that nobody reads any more is dropped; the update goes on.
    {"SerialOutputClosed", Link::Serial, {"--delay", "20"}, {"--trace", "{dir}/trace.txt"}, Action::CloseOutput, 0, {}, {}, Received::Whole},
    {"HidOutputClosed", Link::Hid, {"--delay", "20"}, {"--trace", "{dir}/trace.txt"}, Action::CloseOutput, 0, {}, {}, Received::Whole},
    {"SerialSigtermSilent", Link::Serial, {"--silent-from", "3"}, {}, Action::Terminate, 1, {}, kAborted, Received::Prefix},
    {"HidSigtermChatter", Link::Hid, kChatterFrom3, {}, Action::Terminate, 1, {}, kAborted, Received::Prefix},

    // What is sent is what was read when the run began, whatever becomes of the file.
    {"SerialImageRewritten", Link::Serial, {"--delay", kSlow}, {}, Action::RewriteImage, 0, {}, kComplete, Received::Whole},
    {"SerialImageTruncated", Link::Serial, {"--delay", kSlow}, {}, Action::TruncateImage, 0, {}, kComplete, Received::Whole},
    {"FifoImage", Link::Serial, {}, {}, Action::None, 66, {"image.bin: not a regular file"}, {}, Received::Nothing, Image::Fifo},
    // A killed run leaves an answer on the line; the next run starts clean.
    {"SerialStaleAnswerAtOpen", Link::Serial, {"--delay", kSlow}, {}, Action::KillAndRerun, -1, {}, {}, Received::Whole},
    // Resends are counted and told; this many call the line unreliable.
    {"SerialResendsTold", Link::Serial, {"--refuse", "2:2", "--refuse", "3:2", "--refuse", "4:1"}, {}, Action::None, 0,
     {"kyvaprog: warning: the line is unreliable: 5 refused frames", "Update complete. 5 refused frames sent again."}, {}, Received::Whole},
    // The idle limit counts from the request's last byte: the device has all of it.
    {"SerialAnswerAfter2950ms", Link::Serial, {"--delay-at", "3:2950"}, {}, Action::None, 0, {}, kComplete, Received::Whole},
    {"SerialInstallConfirmedLate", Link::Serial, {"--delay-at", "8:35000"}, {}, Action::None, 3, {"\"outcome\":\"transfer_failed\"", "\"sent\":1001,\"confirmed\":1001,\"total\":1001"}, kInstallUnconfirmed, Received::Whole, Image::Small, 30000 + 8000},
};

} // namespace

const std::vector<UpdateRow> &FaultRows() {
    return kRows;
}
