#pragma once

// Registers "onboarding", "onboarding-sign-in" and "alert-data-imported".
void registerAppDelegateScreenshots();
