#pragma once

// From the first icon the server-access object caches on, every tree row draws the icon its
// node names and every tree is redrawn as each icon arrives. The application object calls it
// as it starts.
void showServerIconsInTrees();
