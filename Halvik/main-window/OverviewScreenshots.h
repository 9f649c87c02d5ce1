#pragma once

// Pictures of the Overview in its three chart modes, narrow, with a project
// expanded, the large chart's other types, the share menu, and the three
// pictures its cards share.
void registerOverviewScreenshots();
