// The whole program: mode check, "-info" probe, conversion.
#pragma once

namespace mavrel {

// Returns the exit status: 0 success, 1 failure, 2 started without the mode argument.
int RunMavrel(int argc, char** argv);

}  // namespace mavrel
