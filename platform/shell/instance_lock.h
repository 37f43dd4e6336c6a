// A lock that admits one running instance of the program per user and
// data folder. It is taken atomically (no window between "is it there?" and
// "make it") and belongs to the process: the system drops it when the
// process ends, however it ends.
#pragma once

#include <string>

namespace platform::shell {

class instance_lock {
public:
    // Tries to take the lock called `name`. held() tells whether it was
    // taken; false means another live process holds it.
    explicit instance_lock(const std::string& name);
    ~instance_lock();
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;

    bool held() const { return descriptor_ >= 0; }

    // Gives the lock up early.
    void release();

private:
    int descriptor_ = -1;
};

// The abstract socket address a lock called `name` binds: the name, the
// user id and a digest of the local application-data folder, so that
// different users (and test runs with their own data folders) do not
// exclude each other.
std::string instance_lock_address(const std::string& name);

} // namespace platform::shell
