// The rows of the fault matrix (fault_rows.cpp), for the native runs and,
// those on the serial line, for the runs of kyvaprog.exe under Wine.
#pragma once

#include <vector>

#include "tests/support/update_row.h"

const std::vector<UpdateRow> &FaultRows();
