// Holds the compiled-in images.
