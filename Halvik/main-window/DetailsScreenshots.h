#pragma once

// Registers "details-unified", "details-chronological", "details-split",
// "details-split-narrow", "activity-list-context-menu",
// "activity-list-rename", "unified-grouping-settings" and
// "teams-signed-out" (light and dark).
void registerDetailsScreenshots();
