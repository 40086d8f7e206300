// Ostrade's application object: starts the skin, runs the main dialog and
// closes the trace when it ends.
#pragma once

class COstradeApp {
public:
    COstradeApp() = default;
    virtual ~COstradeApp() = default;

    // Runs the main dialog to its end; always false (no further message loop).
    bool InitInstance();
    int ExitInstance();
};
