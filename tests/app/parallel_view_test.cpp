// The exit status of a parallel update, from the outcomes of its devices.
#include <gtest/gtest.h>

#include "app/parallel/parallel_view.h"

namespace {

TEST(ParallelExitStatus, TheMostSeriousOutcomeWins) {
    const struct {
        std::vector<DlgOutcome> outcomes;
        int status;
    } cases[] = {
        {{OUTCOME_COMPLETE, OUTCOME_COMPLETE}, 0},
        {{OUTCOME_COMPLETE, OUTCOME_ABORTED}, 1},
        {{OUTCOME_ABORTED, OUTCOME_TRANSFER_FAILED, OUTCOME_COMPLETE}, 3},
        {{OUTCOME_TRANSFER_FAILED, OUTCOME_OPEN_FAILED}, 2},
        {{OUTCOME_OTHER, OUTCOME_ABORTED}, 10},
        {{OUTCOME_OTHER, OUTCOME_TRANSFER_FAILED}, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParallelExitStatus(c.outcomes), c.status);
}

} // namespace
