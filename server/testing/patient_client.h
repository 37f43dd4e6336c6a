// A client of a test's quarlo-server that waits as long as a busy machine
// needs. httplib gives up after five seconds without an answer; a sanitizer
// build sharing the machine with a parallel test run may take longer to hash
// a password or to answer at all, which is no fault of the server. The bound
// only ends a hang.
#pragma once

#include <httplib.h>

#include <string>

namespace quarlo_server::testing {

// `base` as httplib takes it: "http://127.0.0.1:PORT" or "https://…".
inline httplib::Client patient_client(const std::string& base) {
    httplib::Client client(base);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    return client;
}

// Plain HTTP on the loopback port `port`.
inline httplib::Client patient_client(int port) {
    return patient_client("http://127.0.0.1:" + std::to_string(port));
}

} // namespace quarlo_server::testing
