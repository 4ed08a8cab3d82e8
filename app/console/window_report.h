// What a window run leaves on the terminal it was started from: its last
// status lines and the device's state, as "kyvaprog: ..." lines.
#pragma once

#include <cstdio>

class CKYVAprogDlg;

void WriteWindowOutcome(const CKYVAprogDlg &dlg, FILE *to);
