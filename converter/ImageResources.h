// The converter's compiled-in images (resources/images). A static library
// drops the resource object unless something refers to it: the program, and
// every class that loads images, calls this first.
#pragma once

void InitImageResources();
