// The fixed first argument with which the converter starts the encoder
// program. Header only: the converter and mavrel share it without linking.
#pragma once

// 16 characters, no blank, no double quote, never containing "-i".
inline constexpr char ConverterModeArgument[] = "corvane.mavrel.1";

// The last line of a run that wrote the earlier output's own file; the
// converter's copy of this header holds the same text.
inline constexpr char WrittenInPlaceReport[] = "mavrel: the output was written in place";
