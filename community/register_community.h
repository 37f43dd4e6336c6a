// What the account and community screens add to the program at start-up:
// the makers of the account panel, of the account dialogs and of the
// forum frame, registered with the shell that opens them, and the maker of
// the fan page, registered with the reading view. The program's entry calls it once,
// before anything runs.
#pragma once

namespace vqm {

void register_community();

} // namespace vqm
