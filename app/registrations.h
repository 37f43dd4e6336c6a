// What the program registers at its start.
//
// A lower layer that needs something a higher one implements declares a
// registry of its maker (or a reporter, a host); the program fills them all
// in here, before anything is made. Tests register their own doubles
// instead, each for what it exercises.
#pragma once

namespace vqm {

// Registers the program's makers: the main window, the reading frames and
// the recent-documents popup it opens, the page host of web boxes, the 3D
// cover's resources, the account screens, and the box that shows the
// download cache's fatal errors. Main thread, before the entry function runs.
void register_makers();

} // namespace vqm
