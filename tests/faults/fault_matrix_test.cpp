// The fault matrix run natively, over the pseudo-terminal and the virtual
// HID cable.
#include <gtest/gtest.h>

#include "tests/faults/fault_rows.h"

namespace {

class FaultMatrixTest : public ::testing::TestWithParam<UpdateRow> {};

TEST_P(FaultMatrixTest, ShowsTheFaultAndKeepsItsPromises) {
    RunUpdateRow(GetParam(), NativeProgram());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(FaultRows()), RowName());

} // namespace
