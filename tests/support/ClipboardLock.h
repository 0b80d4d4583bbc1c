#pragma once

// The desktop's clipboard is one for every program on the display, and the window tests share one
// display: a test that puts text there and reads it back holds this lock for as long, so that a
// test running beside it cannot take the clipboard meanwhile.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace windowtest {

class ClipboardLock {
  public:
    ClipboardLock() {
        std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        for (char& c : display)
            if (c == '/' || c == ':' || c == '.') c = '_';
        const std::string path = "/tmp/tunova-test-clipboard" + display + ".lock";
        fd_ = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~ClipboardLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClipboardLock(const ClipboardLock&) = delete;
    ClipboardLock& operator=(const ClipboardLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace windowtest
