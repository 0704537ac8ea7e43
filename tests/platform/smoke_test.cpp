/*
 * Links the DOS layer; opening a missing path returns negative.
 */
#include <gtest/gtest.h>

#include "platform/dos/files.hpp"

TEST(Smoke, Builds) { EXPECT_LT(dos_open("/nonexistent/x", DOS_RDONLY), 0); }
