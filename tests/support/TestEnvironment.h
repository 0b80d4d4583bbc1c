#pragma once
// What every test program has (TestEnvironment.cpp): a test that runs past its time, or a program
// that does not end after its last test, prints the stacks of all its threads and ends with a
// failure, where the runner's time-out would only kill it.

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// The window thread's waits on the wire (platform/WireTell.h) fail the test that runs, with the
// call's stack, in every test program. A test that makes one on purpose says so for the scope of
// this object: what is told meanwhile fails nothing, and Told() lists it.
class ExpectWireTells {
  public:
    ExpectWireTells();
    ~ExpectWireTells();
    ExpectWireTells(const ExpectWireTells&) = delete;
    ExpectWireTells& operator=(const ExpectWireTells&) = delete;
    // The calls told since this object was made, as platform::WireTells() words them.
    std::vector<std::string> Told() const;

  private:
    size_t first_;
};
// How many tells failed (or would have failed) a test so far: a journey counts those made while
// the program closed, after its test.
int UnexpectedWireTells();

// Where the watch writes (the standard error as the program got it; a program that passes its
// standard error through a pipe of its own gives the pipe's end here).
void SetWatchOutput(int fd);

}  // namespace testsupport
