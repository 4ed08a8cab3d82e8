// What a window run leaves on the terminal it was started from, as the
// terminal front end tells a run's end: "kyvaprog: PATH: TEXT" lines, the
// result's own text, what follows it and the device's state; a run that
// completed says so too, as the window closes.
#pragma once

#include <cstdio>

class CKYVAprogDlg;

void WriteWindowOutcome(const CKYVAprogDlg &dlg, FILE *to);
