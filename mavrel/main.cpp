/*
 * Hands the whole command line to RunMavrel and exits with its result.
 */
#include "Mavrel.h"

int main(int argc, char** argv) { return mavrel::RunMavrel(argc, argv); }
