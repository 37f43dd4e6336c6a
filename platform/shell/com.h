// OLE and COM start-up and shutdown. Nothing on this desktop needs them;
// the calls are kept so that the start-up and shutdown order stays visible,
// and counted so that tests can check they are balanced.
#pragma once

namespace platform::shell {

void ole_initialize();
void ole_uninitialize();
void co_initialize();
void co_uninitialize();
void init_common_controls();

struct com_counts {
    int ole_initialized = 0;
    int ole_uninitialized = 0;
    int co_initialized = 0;
    int co_uninitialized = 0;
    int common_controls = 0;
};

com_counts recorded_com_calls();

} // namespace platform::shell
