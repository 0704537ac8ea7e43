// The fixture of tests that run on the emulated machine: a machine built afresh before every
// test, from the default settings or from those the suite's fixture gives.
#pragma once
#include <gtest/gtest.h>

#include <utility>

#include "support/test_support.hpp"

namespace zt {

class MachineTest : public ::testing::Test {
protected:
    MachineTest() = default;
    explicit MachineTest(Settings settings) : settings_(std::move(settings)) {}
    void SetUp() override { fresh_machine(settings_); }

private:
    Settings settings_;
};

}  // namespace zt
