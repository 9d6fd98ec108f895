#pragma once

// Makes a non-blocking save dialog the way a download asks where to save its file. The
// application object calls it as it starts.
void installSaveDialogChooser();
