// The fixed first argument that puts `mavrel` into its conversion mode. The
// encoder program owns it; both sides read the one definition.
#pragma once

#include "../mavrel/ConverterMode.h"

static_assert(sizeof(ConverterModeArgument) == 17, "the mode argument has 16 characters");
