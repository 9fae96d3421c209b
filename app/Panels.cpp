#include "MorvaneApp.h"

// Placeholder until the panels land.
void MorvaneApp::renderText() {}
