// What the account and community screens add to the program at start-up:
// the makers of the account panel and of the account dialogs, registered
// with the shell that opens them. The program's entry calls it once,
// before anything runs.
#pragma once

namespace vqm {

void register_community();

} // namespace vqm
