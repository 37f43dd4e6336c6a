// The manager's online steps: the transfer engine and download cache, the
// stored session and the sign-in.
//
// Not built yet. Until they are, a manager never reaches the server: the
// steps below do nothing, so a known user works from its local data and a
// user signing in gets no answer.
#include "data/manager/appdata_manager.h"

namespace vqm {

void appdata_manager::start_services() {}

void appdata_manager::restore_session() {}

void appdata_manager::signin_() {}

} // namespace vqm
