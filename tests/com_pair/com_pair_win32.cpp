/*
 * Plays the device on one port of a COM pair through blocking Win32 calls. The two port names come
 * from an environment variable, and a ComLine opens one of them, sets the line up and owns the
 * handle until Close or destruction. Read is built on ReadSome, which sets the port's timeouts
 * before every ReadFile, so each wait can have its own length.
 */
#include "tests/com_pair/com_pair_win32.h"

#include <cstdlib>
#include <sstream>

#include <windows.h>

bool ComPairFromEnvironment(ComPairNames *names) {
    const char *pair = getenv("KYVA_TEST_SERIAL_PAIR");
    if (!pair)
        return false;
    std::istringstream in(pair);
    return static_cast<bool>(in >> names->host >> names->device);
}

ComLine::ComLine(const std::string &name) {
    const std::string path = "\\\\.\\" + name;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (handle != INVALID_HANDLE_VALUE && GetCommState(handle, &dcb)) {
        dcb.BaudRate = 115200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
        SetCommState(handle, &dcb);
        PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    handle_ = handle;
}

ComLine::~ComLine() {
    Close();
}

bool ComLine::IsOpen() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

void ComLine::Close() {
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
    // Makes a second Close, or the destructor after a Close, do nothing.
    handle_ = INVALID_HANDLE_VALUE;
}

bool ComLine::Write(const std::vector<uint8_t> &bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // A write may take only part of the bytes; one that takes none counts as a failure, or the
        // loop could spin forever.
        if (!WriteFile(handle_, bytes.data() + done, DWORD(bytes.size() - done), &n, nullptr) ||
            n == 0)
            return false;
        done += n;
    }
    return true;
}

int ComLine::ReadSome(uint8_t *buffer, uint32_t size, int timeout_ms) const {
    // MAXDWORD, MAXDWORD, t: return at once with what is there, else with
    // the first bytes to come, else with nothing after t ms.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, DWORD(timeout_ms), 0, 0};
    if (!SetCommTimeouts(handle_, &timeouts))
        return -1;
    DWORD n = 0;
    if (!ReadFile(handle_, buffer, size, &n, nullptr))
        return -1;
    return static_cast<int>(n);
}

std::vector<uint8_t> ComLine::Read(int timeout_ms, int quiet_ms) const {
    std::vector<uint8_t> out;
    uint8_t buffer[1024];
    // Only the first piece gets timeout_ms. A failure ends the loop just as silence does, and what
    // came before it is still returned.
    for (int wait = timeout_ms;; wait = quiet_ms) {
        const int n = ReadSome(buffer, sizeof buffer, wait);
        if (n <= 0)
            return out;
        out.insert(out.end(), buffer, buffer + n);
    }
}
