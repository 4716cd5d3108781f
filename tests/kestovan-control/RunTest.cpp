// Whole runs of the supervisor with a real cluster that it creates itself.
#include "platform/Process.h"
#include "tests/kestovan-control/SupervisorHarness.h"
#include "tests/support/TempCluster.h"

#include <gtest/gtest.h>

using namespace kestovan::test;
