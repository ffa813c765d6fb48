// Ends a test program that has not finished by itself after `seconds`, so
// that a dialog nobody closes cannot hold up a test run.
#pragma once

namespace dialogtest {

void startWatchdog(unsigned seconds);

}  // namespace dialogtest
