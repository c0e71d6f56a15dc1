// The PNG drawn in a process of its own.  The image and font libraries
// end the process (an abort or a crash) where memory runs short rather
// than report it, so they draw in a child: its death, whatever the cause,
// becomes flowplot's one line and status 2, and its own warnings on
// standard error are dropped.
#pragma once

#include <string>

#include "plot.h"

namespace flowplot {

// render_png, run in a child process; the image comes back through a pipe.
// A child that ends by a signal or fails to hand the image over gives a
// Status naming what ended it.
Status render_png_apart(const std::string& svg, std::string& png);

}  // namespace flowplot
