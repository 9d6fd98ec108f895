#pragma once

// Makes real Qt dialogs over the application window the way dialogs are shown, unless a front
// end or a test sets its own presenter. The application object calls it as it starts.
void installWindowPresenter();
