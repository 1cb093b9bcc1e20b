#pragma once
// Sends file descriptor 2 to a temporary file while it lives; text() gives what
// was written so far.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace nuvol::testing {

class StderrCapture {
  public:
    StderrCapture() {
        file_ = std::tmpfile();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const {
        std::string out;
        char buffer[4096];
        ssize_t n;
        off_t at = 0;
        while ((n = ::pread(::fileno(file_), buffer, sizeof buffer, at)) > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return out;
    }

  private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace nuvol::testing
