// The fixed first argument that puts `mavrel` into its conversion mode. The
// encoder program checks for the same text (its tests compare the two).
#pragma once

inline constexpr char ConverterModeArgument[] = "corvane.mavrel.1";
static_assert(sizeof(ConverterModeArgument) == 17, "the mode argument has 16 characters");

// mavrel's last line when it wrote the earlier output's own file (no new file
// could be made beside it): the name then refers to the same file as before.
inline constexpr char WrittenInPlaceReport[] = "mavrel: the output was written in place";
