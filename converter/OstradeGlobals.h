// Program-wide values the main dialog, the batch run and the Configure
// dialog share.
#pragma once

#include <atomic>
#include <string>

class COstradeDlg;

// The path of config.ini: the program folder and "config.ini"; set by the
// main dialog before anything reads the settings.
extern std::string g_configPath;
// The file-list row the batch run is visiting.
extern std::atomic<int> g_convertItem;
// "Shutdown PC when finished." as the last run left it (0 at start).
extern int g_shutdownWhenDone;
// The Configure dialog's number of simultaneous processes (2 at start).
extern int g_simultaneousProcesses;

// The conversion worker's entry: runs the dialog's batch run. Returns 0.
unsigned ConvertThreadProc(void* dialog);
// The engine's progress callback: the percentage goes to the Status cell of
// the row that was being converted when it was sent, on the UI thread.
void OnConvertProgress(int percent, void* user);

