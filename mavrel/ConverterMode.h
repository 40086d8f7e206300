// The fixed first argument with which the converter starts the encoder
// program. Header only: the converter and mavrel share it without linking.
#pragma once

// 16 characters, no blank, no double quote, never containing "-i".
inline constexpr char ConverterModeArgument[] = "corvane.mavrel.1";
