#pragma once
// What every test program has (TestEnvironment.cpp): a test that runs past its time, or a program
// that does not end after its last test, prints the stacks of all its threads and ends with a
// failure, where the runner's time-out would only kill it.

namespace testsupport {

// Where the watch writes (the standard error as the program got it; a program that passes its
// standard error through a pipe of its own gives the pipe's end here).
void SetWatchOutput(int fd);

}  // namespace testsupport
