// The fixed first argument that puts `mavrel` into its conversion mode. The
// encoder program checks for the same text (its tests compare the two).
#pragma once

inline constexpr char ConverterModeArgument[] = "corvane.mavrel.1";
static_assert(sizeof(ConverterModeArgument) == 17, "the mode argument has 16 characters");
