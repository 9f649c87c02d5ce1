#pragma once

// The main window's header as a picture ("project-and-time-header"): a
// selected project, today, a visible total, a layout's accessory control
// and the batch-creation button.
void registerProjectAndTimeHeaderScreenshots();
