// The fixed first argument that puts `mavrel` into its conversion mode.
#pragma once

inline constexpr char ConverterModeArgument[] = "corvane.mavrel.1";
static_assert(sizeof(ConverterModeArgument) == 17, "the mode argument has 16 characters");
