// Every test starts from the state of a fresh start, whatever ran before it.
#include <gtest/gtest.h>
#include "engine_setup.h"
#include "frontend/engine_state.h"
#include "frontend/start_up.h"

namespace {
class FreshState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        engine_setup();
        fresh_engine_state();
    }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return true;
}();
}  // namespace
