#pragma once

// Registers the shell's screenshots: "main-window-welcome",
// "welcome-dragging", "about", "about-acknowledgements", "credits-panel"
// and "import-progress".
void registerShellScreenshots();
