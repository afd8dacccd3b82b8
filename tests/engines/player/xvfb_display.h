#pragma once

#include <sys/types.h>

#include <string>

namespace zunvo::test {

// A private X server (Xvfb) on a free display number, stopped with the object.
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts "Xvfb -displayfd ... -screen 0 <screen>"; false with `error` set.
    bool Start(const std::string& screen, std::string* error);
    // ":N" once started.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace zunvo::test
