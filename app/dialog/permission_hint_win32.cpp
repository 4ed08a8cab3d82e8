#include <windows.h>

#include "app/dialog/permission_hint.h"
#include "app/text/wide_text.h"

// A port that another program holds refuses as "in use"; a plain denial
// has no rights for this user to gain (serial ports and HID devices need
// none), so there is nothing to advise.
OpenFailureText NoPermissionText(bool, const std::string &path) {
    return {path + ": access denied", "", ""};
}

std::string SystemErrorText(int32_t systemError) {
    if (systemError == 0)
        return "";
    wchar_t text[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, DWORD(systemError), 0, text, 512, nullptr);
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        text[--length] = L'\0';
    if (length == 0)
        return "system error " + std::to_string(systemError);
    return Utf8FromWide(text);
}
