#pragma once

// Registers "reports-easy", "reports-advanced" and "reports-print-preview"
// (the column report's first printed page).
void registerReportsScreenshots();
